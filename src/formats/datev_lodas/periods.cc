/*
 * Tallies one file's movement lines by accounting month and folds the result into the months of
 * its adviser and client pair. FilePeriods counts into two lists, one parallel to the months the
 * pair already has and one for new months, while look_at teaches KnownStarts which line starts
 * need no second search. Periods::prepare builds the pair's new list beside the old one, and keep
 * swaps it in. A note holds a full copy of that list, so it has to be kept before the next note of
 * the same pair is prepared.
 */
#include "formats/datev_lodas/periods.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "formats/log_records.h"

namespace converter::formats::datev_lodas {
namespace {

void note_file(Period& period, std::string_view path) {
  ++period.files;
  if (period.shown.size() < Periods::kShownFiles) period.shown.emplace_back(path);
}

/// "<a>, <b>, <c> and <r> more file(s)" for a month's files.
std::string period_files_text(const Period& period) {
  std::string text;
  for (const std::string& path : period.shown) {
    if (!text.empty()) text += ", ";
    text += path;
  }
  // With five files and three names kept, the text ends in a count of 2.
  if (period.files > period.shown.size())
    text += records::more_files(period.files - period.shown.size());
  return text;
}

}  // namespace

// The room is what the pair's months leave of kKept: 11 known months leave 2. The unsigned
// subtraction relies on prepare never letting a pair exceed kKept.
FilePeriods::FilePeriods(const Layout& layout, const PairPeriods* known)
    : layout_(layout),
      known_(known),
      known_entries_(known == nullptr ? 0 : known->periods.size()),
      fresh_room_(Periods::kKept - known_entries_.size()) {
  // Counters are pointed to: the list must not move when it grows.
  fresh_.reserve(fresh_room_);
}

void FilePeriods::look_at(std::string_view line) {
  std::size_t decided_by = 0;
  const std::string_view period = layout_.period_of(line, &decided_by);
  // Null stands both for a line without a month and for a month without room; either way its start
  // is remembered as one that needs no look.
  std::uint64_t* const count = period.empty() ? nullptr : counter(period);
  if (count != nullptr) ++*count;
  // A month without room now has none later either: the room only shrinks.
  if (decided_by == 0) return;
  known_starts_.remember(line.substr(0, decided_by), count);
}

std::uint64_t* FilePeriods::counter(std::string_view period) {
  for (std::size_t i = 0; i < known_entries_.size(); ++i) {
    if (known_->periods[i].text == period) return &known_entries_[i];
  }
  for (Period& seen : fresh_) {
    if (seen.text == period) return &seen.entries;
  }
  // Checked before the append, so that fresh_ never outgrows its reserved space and the counters
  // handed out stay valid.
  if (fresh_.size() == fresh_room_) return nullptr;
  fresh_.push_back({std::string(period), 0, 0, {}});
  return &fresh_.back().entries;
}

std::string Periods::pair_key(std::string_view beraternummer, std::string_view mandantennummer) {
  // Both are digits: the underscore cannot belong to either.
  std::string key(beraternummer);
  key += '_';
  key += mandantennummer;
  return key;
}

const PairPeriods* Periods::find(std::string_view beraternummer,
                                 std::string_view mandantennummer) const {
  const auto at = index_.find(pair_key(beraternummer, mandantennummer));
  return at == index_.end() ? nullptr : &pairs_[at->second];
}

Periods::Note Periods::prepare(std::string_view beraternummer, std::string_view mandantennummer,
                               const FilePeriods* file, std::string_view path) {
  // The size before the append is the index the new pair will get. If the append throws, the entry
  // is taken out again, or find would follow it past the end.
  auto [at, inserted] = index_.try_emplace(pair_key(beraternummer, mandantennummer), pairs_.size());
  if (inserted) {
    try {
      pairs_.push_back({std::string(beraternummer), std::string(mandantennummer), {}});
    } catch (...) {
      index_.erase(at);
      throw;
    }
  }
  Note note;
  if (file == nullptr) return note;
  // A copy of the pair's few months with the file added, swapped in when
  // kept: so that keeping it cannot fail.
  PairPeriods& pair = pairs_[at->second];
  note.periods_ = pair.periods;
  note.periods_.reserve(kKept);
  // Position i means the same month in both lists only if `file` was built from this pair's
  // present months. A count of zero is skipped, so that the file is not named under a month it
  // lacks.
  for (std::size_t i = 0; i < file->known_entries_.size(); ++i) {
    if (file->known_entries_[i] == 0) continue;
    note.periods_[i].entries += file->known_entries_[i];
    note_file(note.periods_[i], path);
  }
  for (const Period& seen : file->fresh_) {
    if (note.periods_.size() >= kKept) break;
    // The file count starts at 0 because note_file adds this file.
    note.periods_.push_back({seen.text, seen.entries, 0, {}});
    note_file(note.periods_.back(), path);
  }
  note.pair_ = &pair;
  return note;
}

void Periods::keep(Note& note) noexcept {
  // The swap leaves the old months in the note, so keeping the same note twice would bring them
  // back.
  if (note.pair_ != nullptr) note.pair_->periods.swap(note.periods_);
}

bool Periods::any_mixed() const {
  for (const PairPeriods& pair : pairs_) {
    if (pair.periods.size() >= 2) return true;
  }
  return false;
}

void KnownStarts::remember(std::string_view start, std::uint64_t* counter) {
  if (start.size() < 2) return;
  Entry& entry = entries_[slot(start[0], start[1])];
  entry.start.assign(start);
  entry.size = start.size();
  // A null counter marks an unused slot, so starts without a count get a real address to count on.
  entry.counter = counter == nullptr ? &uncounted_ : counter;
  unsigned char head[16] = {};
  unsigned char mask[16] = {};
  // A 10-byte start sets 10 mask bytes and leaves 6 clear, so the rest of the line is ignored.
  // Bytes past the sixteenth are compared from entry.start.
  const std::size_t head_size = start.size() < sizeof head ? start.size() : sizeof head;
  std::memcpy(head, start.data(), head_size);
  std::memset(mask, 0xFF, head_size);
  std::memcpy(entry.head, head, sizeof head);
  std::memcpy(entry.mask, mask, sizeof mask);
}

std::vector<std::string> Periods::records() const {
  std::vector<std::string> shown;
  for (const PairPeriods& pair : pairs_) {
    if (pair.periods.size() < 2) continue;
    const std::size_t listed = std::min(pair.periods.size(), kListed);
    std::string months;
    for (std::size_t i = 0; i < listed; ++i) {
      if (i > 0) months += ", ";
      months += records::period_entries(pair.periods[i].text, pair.periods[i].entries);
    }
    // A pair is cut off at 13 months, so 13 only proves "more than 12"; up to 12 the number is
    // exact.
    const std::string count = pair.periods.size() > kListed ? "more than " + std::to_string(kListed)
                                                            : std::to_string(pair.periods.size());
    shown.push_back(
        records::several_periods(pair.beraternummer, pair.mandantennummer, count, months));
    for (std::size_t i = 0; i < listed; ++i) {
      shown.push_back(
          records::period_files(pair.periods[i].text, period_files_text(pair.periods[i])));
    }
  }
  return shown;
}

}  // namespace converter::formats::datev_lodas
