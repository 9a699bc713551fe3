#include <string>
#include <utility>

#include "formats/datev_lodas/byte_search.h"
#include "formats/datev_lodas/datev_lodas.h"
#include "logging/log.h"

namespace converter::formats::datev_lodas {
namespace {

constexpr std::string_view kTarget = "converter::formats::datev_lodas";
constexpr std::string_view kBeraterNr = "BeraterNr=";
constexpr std::string_view kMandantenNr = "MandantenNr=";

// Files are read in steps of this much, into one buffer used again for each step.
constexpr std::size_t kReadStep = std::size_t{1} << 20;

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

/// Where the data section marker is: the first "[Bewegungsdaten]" directly
/// followed by CR or LF. Header and data are split at this one marker, so a
/// file with several marker blocks gives every data byte exactly once.
struct Marker {
  std::size_t at = kNotFound;
  /// Directly after the CR/LF run that follows the marker.
  std::size_t data_offset = kNotFound;
};

Marker find_data_marker(std::string_view content) {
  for (std::size_t at = find_bytes(content, kBewegungsdaten, 0); at != kNotFound;
       at = find_bytes(content, kBewegungsdaten, at + 1)) {
    std::size_t end = at + kBewegungsdaten.size();
    if (end < content.size() && is_line_break(content[end])) {
      while (end < content.size() && is_line_break(content[end])) ++end;
      return {at, end};
    }
  }
  return {};
}

/// A number too long for a summary file name fails its file with a warning.
FormatResult check_number_length(std::string_view label, std::string_view digits) {
  if (digits.size() <= kMaxNumberDigits) return std::nullopt;
  return FormatError::invalid_header(std::string(label) + " with " + std::to_string(digits.size()) +
                                     " digits (at most " + std::to_string(kMaxNumberDigits) + ")");
}

}  // namespace

FormatResult find_sections(std::string_view content, ParsedSections* sections,
                           std::uint64_t* data_entries, std::optional<std::uint64_t> content_lf) {
  sections->beraternummer = find_digits_after(content, kBeraterNr);
  if (sections->beraternummer.empty()) return FormatError::beraternummer_not_found();

  sections->mandantennummer = find_digits_after(content, kMandantenNr);
  if (sections->mandantennummer.empty()) return FormatError::mandantennummer_not_found();

  const Marker marker = find_data_marker(content);
  if (marker.at == kNotFound) return FormatError::bewegungsdaten_not_found();
  sections->header_bytes = content.substr(0, marker.at);
  // The data section runs to the end of the file whatever its bytes: LODAS files
  // are mostly Windows-1252, and cutting at the first byte that is not UTF-8
  // would silently drop payroll lines. The searches above stop at their first
  // find, so the count is the one pass over the rest of a large file; where
  // the reader already counted the whole content, only the part in front of
  // the data is counted, and taken off.
  if (data_entries != nullptr) {
    const std::string_view data = content.substr(marker.data_offset);
    if (content_lf) {
      const bool open_last_line = !data.empty() && data.back() != '\n';
      *data_entries =
          *content_lf - count_lf(content.substr(0, marker.data_offset)) + (open_last_line ? 1 : 0);
    } else {
      *data_entries = count_lines(data);
    }
  }
  sections->data_offset = marker.data_offset;
  return std::nullopt;
}

namespace {

/// Reads the next step of `file` into `step` and appends it to `buffer`; sets
/// *at_end when the file has no more. (Read into a buffer of its own: growing
/// `buffer` by a whole step first would clear 1 MiB for every small file.)
std::optional<platform::IoError> read_more(platform::ReadableFile& file, char* step,
                                           std::string* buffer, bool* at_end) {
  std::size_t got = 0;
  if (auto error = file.read_some(step, kReadStep, &got)) return error;
  if (got == 0) *at_end = true;
  buffer->append(step, got);
  return std::nullopt;
}

/// Looks for the data marker in the part of a file read so far, from `*from`
/// on. Found only once the CR/LF run after it is complete, so that the
/// result is the one for the whole file; until then *from says where to go
/// on after the next step.
Marker find_marker_so_far(std::string_view head, bool at_end, std::size_t* from) {
  for (std::size_t at = find_bytes(head, kBewegungsdaten, *from); at != kNotFound;
       at = find_bytes(head, kBewegungsdaten, at + 1)) {
    std::size_t end = at + kBewegungsdaten.size();
    if (end == head.size() && !at_end) {
      *from = at;
      return {};
    }
    if (end < head.size() && is_line_break(head[end])) {
      while (end < head.size() && is_line_break(head[end])) ++end;
      if (end == head.size() && !at_end) {
        *from = at;
        return {};
      }
      return {at, end};
    }
  }
  // A marker may begin in the last bytes, which the next step completes.
  *from = head.size() >= kBewegungsdaten.size() ? head.size() - kBewegungsdaten.size() + 1 : 0;
  return {};
}

}  // namespace

SpoolLimits DatevLodas::default_limits(platform::FileSystem& fs) {
  SpoolLimits limits;
  limits.max_group_files = fs.max_spool_files();
  return limits;
}

FormatResult DatevLodas::parse_one_file(const std::filesystem::path& path) {
  std::unique_ptr<platform::ReadableFile> file;
  if (auto error = fs_->open_for_reading(path, &file)) return FormatError::io_error(*error);

  // The file is read until its group is known: the data marker's line and,
  // in front of it, both numbers. Only a file whose numbers appear after the
  // marker, if at all, is read whole before its group is known.
  std::string& head = head_;
  head.clear();
  if (!chunk_) chunk_ = std::make_unique_for_overwrite<char[]>(kReadStep);
  bool at_end = false;
  std::size_t from = 0;
  Marker marker;
  while (marker.at == kNotFound && !at_end) {
    if (auto error = read_more(*file, chunk_.get(), &head, &at_end))
      return FormatError::io_error(*error);
    marker = find_marker_so_far(head, at_end, &from);
  }
  ParsedSections sections;
  if (!at_end) {
    const std::string_view header = std::string_view(head).substr(0, marker.data_offset);
    sections.beraternummer = find_digits_after(header, kBeraterNr);
    sections.mandantennummer = find_digits_after(header, kMandantenNr);
    if (sections.beraternummer.empty() || sections.mandantennummer.empty()) {
      while (!at_end) {
        if (auto error = read_more(*file, chunk_.get(), &head, &at_end))
          return FormatError::io_error(*error);
      }
    } else {
      sections.header_bytes = header.substr(0, marker.at);
      sections.data_offset = marker.data_offset;
    }
  }
  if (at_end) {
    if (auto error = find_sections(head, &sections)) return error;
  }
  if (auto error = check_number_length("BeraterNr", sections.beraternummer)) return error;
  if (auto error = check_number_length("MandantenNr", sections.mandantennummer)) return error;

  const EntryHeaderView key{sections.beraternummer, sections.mandantennummer,
                            sections.header_bytes};
  Group* group = groups_.get_for_change(key);
  const bool new_group = group == nullptr;
  if (new_group) group = &groups_.insert(EntryHeader::from_view(key));
  // The key's views stay valid: `head` does not change while the data is sent.
  const std::string_view group_header = key.header_bytes;
  const std::uint64_t size_before = group->spool.size();
  // A file that fails part-way gives nothing: its group is as before it.
  auto undo = [&] {
    if (new_group) {
      spool_.discard(group->spool);
      groups_.remove_last();
    } else {
      spool_.cut_back(group->spool, size_before);
    }
  };
  auto flush_if_over_budget = [&] {
    if (!spool_.over_budget()) return;
    for (auto& [other_key, other] : groups_) spool_.flush(other.spool, other_key.header_bytes);
  };

  // From here on the data goes to the group's summary as it is read.
  std::uint64_t lf_count = 0;
  DataTail tail;
  auto send = [&](std::string_view piece) {
    lf_count += count_lf(piece);
    tail.feed(piece);
    spool_.append(group->spool, group_header, piece);
  };
  try {
    if (group->files > 0) spool_.append(group->spool, group_header, group->last_data.separator());
    send(std::string_view(head).substr(sections.data_offset));
    while (!at_end) {
      std::size_t got = 0;
      if (auto error = file->read_some(chunk_.get(), kReadStep, &got)) {
        undo();
        return FormatError::io_error(*error);
      }
      if (got == 0) break;
      send({chunk_.get(), got});
      flush_if_over_budget();
    }
    flush_if_over_budget();
  } catch (...) {
    undo();
    throw;
  }
  // A file held whole before its group was known is not kept in memory.
  if (head.capacity() > 2 * kReadStep) std::string().swap(head);

  const std::uint64_t entries = lf_count + (tail.ends_open_line() ? 1 : 0);
  group->entries += entries;
  ++group->files;
  group->last_data = tail;
  LOG_INFO(kTarget, "    Found ", entries, " entries");
  return std::nullopt;
}

}  // namespace converter::formats::datev_lodas
