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

FormatResult DatevLodas::parse_one_file(const std::filesystem::path& path) {
  platform::FileContent content;
  if (auto error = fs_->read_file(path, &content)) return FormatError::io_error(*error);

  // The "Found" record's count is made only when the record is written.
  const bool count = logging::enabled(logging::Level::kInfo);
  std::uint64_t entries = 0;
  ParsedSections sections;
  if (auto error = find_sections(content.view(), &sections, count ? &entries : nullptr,
                                 content.lf_count())) {
    return error;
  }
  if (auto error = check_number_length("BeraterNr", sections.beraternummer)) return error;
  if (auto error = check_number_length("MandantenNr", sections.mandantennummer)) return error;

  const EntryHeaderView key{sections.beraternummer, sections.mandantennummer,
                            sections.header_bytes};
  Group* group = groups_.get_for_change(key);
  // The key is copied before the content moves: the whole content can then move
  // into the entry data, so the file is held in memory once, with no second
  // copy of its data section.
  std::optional<EntryHeader> new_key;
  if (group == nullptr) new_key.emplace(EntryHeader::from_view(key));
  EntryData entry(std::move(content), sections.data_offset,
                  count ? std::optional<std::uint64_t>(entries) : std::nullopt);
  LOG_INFO(kTarget, "    Found ", entries, " entries");
  if (new_key) {
    // A new group arrives with its first entry, so that no allocation failure
    // can leave an empty group behind.
    groups_.insert(std::move(*new_key), std::move(entry));
  } else {
    // Strong guarantee: a failed growth leaves the list as it was.
    group->entries.push_back(std::move(entry));
  }
  return std::nullopt;
}

}  // namespace converter::formats::datev_lodas
