#ifndef CONVERTER_FORMATS_DATEV_LODAS_PERIODS_H_
#define CONVERTER_FORMATS_DATEV_LODAS_PERIODS_H_

// The accounting months in the data of each adviser and client. An export
// carries one month; last month's export left in the folder brings a second
// one into this month's summary, to be paid again. Kept per pair of numbers
// across all headers of the pair, in a bounded amount of memory.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/datev_lodas/lodas_layout.h"

namespace converter::formats::datev_lodas {

/// One accounting month of a pair: its lines and the files they came from.
struct Period {
  std::string text;
  std::uint64_t entries = 0;
  std::uint64_t files = 0;
  /// The first files, in walk order; the others are counted only.
  std::vector<std::string> shown;
};

/// The months of one adviser and client pair, in the order first seen.
struct PairPeriods {
  std::string beraternummer;
  std::string mandantennummer;
  std::vector<Period> periods;
};

/// Line starts whose month is settled, with a counter each: a line that
/// begins with one is counted there without looking for its month. An
/// export's lines mostly begin alike ("10;01/11/2026;"), and at about 40 bytes
/// a line, a call per line cost several times the rest of the data's way.
class KnownStarts {
 public:
  /// Starts kept, one per slot; a slot is chosen by a start's first two
  /// bytes (its record number, as a rule), so that each line is compared
  /// with one start only.
  static constexpr std::size_t kSlots = 8;

  /// Lines that begin with `start` count on `*counter` (null: they only
  /// need no look), in place of the start kept in its slot. A start shorter
  /// than two bytes is not kept.
  void remember(std::string_view start, std::uint64_t* counter);
  /// Counts the line `bytes` if it begins with a known start; returns
  /// whether it did.
  bool counted(const char* bytes, std::size_t size) {
    // Lines this short are rare; they take the check's way.
    if (size < 16) return false;
    Entry& entry = entries_[slot(bytes[0], bytes[1])];
    std::uint64_t words[2];
    std::memcpy(words, bytes, sizeof words);
    // Longer than the start: a line that ends with it was decided by its end.
    if ((((words[0] ^ entry.head[0]) & entry.mask[0]) |
         ((words[1] ^ entry.head[1]) & entry.mask[1])) != 0 ||
        size <= entry.size || entry.counter == nullptr) {
      return false;
    }
    if (entry.size > 16 && std::memcmp(bytes + 16, entry.start.data() + 16, entry.size - 16) != 0) {
      return false;
    }
    ++*entry.counter;
    return true;
  }

 private:
  struct Entry {
    /// The first 16 bytes of `start`, and which of them count.
    std::uint64_t head[2] = {};
    std::uint64_t mask[2] = {};
    std::size_t size = 0;
    /// Null while the slot is unused.
    std::uint64_t* counter = nullptr;
    std::string start;
  };

  static std::size_t slot(char first, char second) {
    return (static_cast<unsigned char>(first) * 7u + static_cast<unsigned char>(second)) &
           (kSlots - 1);
  }

  Entry entries_[kSlots];
  /// Where lines without a count go.
  std::uint64_t uncounted_ = 0;
};

/// The months in one file's movement lines, as its lines come by. Bounded: of
/// months the pair does not have yet, only as many as it may still keep.
class FilePeriods {
 public:
  /// `known` is the pair's months so far, or null for a new pair; it must
  /// not change while this file is read.
  FilePeriods(const Layout& layout, const PairPeriods* known);

  /// One movement line (not blank, no comment), without its line break.
  void line(std::string_view line) {
    if (!known_starts_.counted(line.data(), line.size())) look_at(line);
  }

 private:
  friend class Periods;

  void look_at(std::string_view line);
  /// The counter of `period`, or null when the pair has no room for it.
  std::uint64_t* counter(std::string_view period);

  const Layout& layout_;
  const PairPeriods* known_;
  // Lines per month of `known_`, by its index there.
  std::vector<std::uint64_t> known_entries_;
  // Months new to the pair, in the order first seen.
  std::vector<Period> fresh_;
  std::size_t fresh_room_;
  // Starts of lines whose month is settled: the cursor counts them itself.
  KnownStarts known_starts_;
};

class Periods {
 public:
  /// Months kept per pair: one more than are listed, so that "more than 12"
  /// is known without keeping more.
  static constexpr std::size_t kKept = 13;
  static constexpr std::size_t kListed = 12;
  /// Files named per month.
  static constexpr std::size_t kShownFiles = 3;

  /// The pair's months so far, or null if no file of the pair has parsed.
  const PairPeriods* find(std::string_view beraternummer, std::string_view mandantennummer) const;

  /// What one file adds to its pair's months, made ready to be kept.
  class Note {
   public:
    Note() = default;

   private:
    friend class Periods;
    PairPeriods* pair_ = nullptr;
    std::vector<Period> periods_;
  };

  /// Makes ready the note of a file of the pair at `path`, with the months
  /// that `file` found in it (null: its header describes no month field).
  /// Only this may fail; until the note is kept, no month or file counts.
  Note prepare(std::string_view beraternummer, std::string_view mandantennummer,
               const FilePeriods* file, std::string_view path);
  /// Takes note of the file, which parsed.
  void keep(Note& note) noexcept;

  /// The pairs in the order they first appeared, with their months.
  const std::deque<PairPeriods>& pairs() const { return pairs_; }
  /// Whether some pair has data of two months or more.
  bool any_mixed() const;

  /// The warnings for the end of a run: for each pair with two months or
  /// more, a line naming them and one line per listed month with its files.
  std::vector<std::string> records() const;

 private:
  static std::string pair_key(std::string_view beraternummer, std::string_view mandantennummer);

  std::deque<PairPeriods> pairs_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_PERIODS_H_
