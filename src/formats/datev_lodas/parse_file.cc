#include <string>
#include <utility>

#include "formats/datev_lodas/byte_search.h"
#include "formats/datev_lodas/data_stream.h"
#include "formats/datev_lodas/datev_lodas.h"
#include "formats/datev_lodas/group_append.h"
#include "formats/datev_lodas/line_faults.h"
#include "formats/datev_lodas/movement_lines.h"
#include "formats/dir_walker.h"
#include "formats/log_records.h"
#include "logging/log.h"
#include "text/lf_scan.h"

namespace converter::formats::datev_lodas {
namespace {

constexpr std::string_view kTarget = "converter::formats::datev_lodas";
constexpr std::string_view kBeraterNr = "BeraterNr=";
constexpr std::string_view kMandantenNr = "MandantenNr=";

// The gathered head of a file is kept for the next file up to about this size.
constexpr std::size_t kHeadKept = std::size_t{1} << 20;

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

/// Where the data section marker is: the first "[Bewegungsdaten]" directly
/// followed by CR or LF. Header and data are split at this one marker, so a
/// file with several marker blocks gives every data byte exactly once.
struct Marker {
  std::size_t at = kNotFound;
  /// Directly after the CR/LF run that follows the marker.
  std::size_t data_offset = kNotFound;
};

/// Looks for the data marker in the part of a file read so far, from `*from`
/// on (the whole file when `at_end`). Found only once the CR/LF run after it
/// is complete, so that the result is the one for the whole file; until then
/// *from says where to go on after the next step.
Marker find_data_marker(std::string_view head, bool at_end, std::size_t* from) {
  for (std::size_t at = find_bytes(head, kDataMarker, *from); at != kNotFound;
       at = find_bytes(head, kDataMarker, at + 1)) {
    std::size_t end = at + kDataMarker.size();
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
  *from = head.size() >= kDataMarker.size() ? head.size() - kDataMarker.size() + 1 : 0;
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

  std::size_t from = 0;
  const Marker marker = find_data_marker(content, true, &from);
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

/// The data stream as a look that the reading thread may take. Not the
/// stream itself: a polymorphic class that holds the 64-byte aligned hash
/// state would import aligned operator delete (_aligned_free), which is not
/// among the functions known to exist on Windows 7.
class DataStreamLook final : public PieceLook {
 public:
  explicit DataStreamLook(DataStream& stream) : stream_(stream) {}
  void look(std::string_view piece) override { stream_.feed(piece); }

 private:
  DataStream& stream_;
};

}  // namespace

/// The checks on one file's movement lines, and what they learn. Unless
/// kept, the lines the file was the first to have are forgotten again, on
/// every way out of the file.
struct DatevLodas::FileChecks {
  FileChecks(DatevLodas& lodas, const Layout& layout, std::string_view beraternummer,
             std::string_view mandantennummer, std::uint64_t first_line)
      : owners(lodas.line_owners_),
        repeats(lodas.line_owners_, lodas.line_owners_.pair_seed(beraternummer, mandantennummer),
                lodas.repeated_exports_.next_file()),
        periods(periods_of(lodas, layout, beraternummer, mandantennummer)),
        faults(layout),
        all(periods ? &*periods : nullptr, repeats, faults),
        lines(layout, first_line, all) {}
  ~FileChecks() {
    if (!kept && repeats.took_lines()) owners.forget(repeats.file());
  }
  FileChecks(const FileChecks&) = delete;
  FileChecks& operator=(const FileChecks&) = delete;

  const FilePeriods* periods_or_null() const { return periods ? &*periods : nullptr; }
  void keep() { kept = true; }

  /// The months are looked for only where the header describes their field.
  static std::optional<FilePeriods> periods_of(DatevLodas& lodas, const Layout& layout,
                                               std::string_view beraternummer,
                                               std::string_view mandantennummer) {
    if (!layout.has_period_field()) return std::nullopt;
    return std::optional<FilePeriods>(std::in_place, layout,
                                      lodas.periods_.find(beraternummer, mandantennummer));
  }

  LineOwners& owners;
  FileRepeats repeats;
  std::optional<FilePeriods> periods;
  FileLineFaults faults;
  AllLineChecks all;
  MovementLines<AllLineChecks> lines;
  bool kept = false;
};

void DatevLodas::flush_if_over_budget() {
  if (!spool_.over_budget()) return;
  for (auto& [key, group] : groups_) spool_.flush(group.spool, key.header_bytes);
}

SpoolLimits DatevLodas::default_limits(platform::FileSystem& fs) {
  SpoolLimits limits;
  limits.max_group_files = fs.max_spool_files();
  return limits;
}

FormatResult DatevLodas::parse_file(const std::filesystem::path& path) {
  FileByteSource source(*fs_, path);
  return parse_file(source, path_text(path));
}

/// The part of a file read until its group is known.
struct DatevLodas::FileHead {
  /// The bytes read so far: the first piece where it lies, or `head_`.
  std::string_view content;
  ParsedSections sections;
  bool at_end = false;
  /// Whether `content` is gathered in `head_`.
  bool in_head = false;
};

FormatResult DatevLodas::read_head(ByteSource& source, FileHead* file) {
  // The file is read until its group is known: the data marker's line and,
  // in front of it, both numbers. Only a file whose numbers appear after the
  // marker, if at all, is read whole before its group is known. Most files
  // show all of that in their first piece, which is then used where it lies;
  // only a file that needs more pieces is gathered in `head_`.
  head_.clear();
  std::string_view piece;
  if (auto error = source.next(&piece)) return FormatError::io_error(*error);
  file->at_end = piece.empty();
  file->content = piece;
  auto read_more = [&]() -> std::optional<platform::IoError> {
    if (!file->in_head) {
      head_.assign(file->content);
      file->in_head = true;
    }
    if (auto error = source.next(&piece)) return error;
    file->at_end = piece.empty();
    head_.append(piece);
    file->content = head_;
    return std::nullopt;
  };
  std::size_t from = 0;
  Marker marker = find_data_marker(file->content, file->at_end, &from);
  while (marker.at == kNotFound && !file->at_end) {
    if (auto error = read_more()) return FormatError::io_error(*error);
    marker = find_data_marker(file->content, file->at_end, &from);
  }
  ParsedSections& sections = file->sections;
  if (!file->at_end) {
    const std::string_view header = file->content.substr(0, marker.data_offset);
    sections.beraternummer = find_digits_after(header, kBeraterNr);
    sections.mandantennummer = find_digits_after(header, kMandantenNr);
    if (sections.beraternummer.empty() || sections.mandantennummer.empty()) {
      while (!file->at_end) {
        if (auto error = read_more()) return FormatError::io_error(*error);
      }
    } else {
      sections.header_bytes = header.substr(0, marker.at);
      sections.data_offset = marker.data_offset;
    }
  }
  if (file->at_end) {
    if (auto error = find_sections(file->content, &sections)) return error;
  }
  if (auto error = check_number_length("BeraterNr", sections.beraternummer)) return error;
  return check_number_length("MandantenNr", sections.mandantennummer);
}

// How a file's bytes travel, from the walk to the published summary: the
// read-ahead (read_ahead.h) finds the file and reads it in steps on a thread
// of its own; read_head() takes steps until the group is known; from then on
// every step goes to the group's spool (summary_spool.h), which writes it to
// a spool file of the group, while the data stream (data_stream.h) looks at
// the same bytes on the reading thread: the copy fingerprint, the line count,
// the data's end, and the movement lines for the line checks
// (movement_lines.h). A file that fails part-way is taken back from the
// spool (group_append.h) and from the checks; one that parses is noted in all
// of them at once. After the last file, write_files() publishes each
// group's spool file under the summary's name.
FormatResult DatevLodas::parse_one_file(ByteSource& source, std::string_view path) {
  FileHead file;
  if (auto error = read_head(source, &file)) return error;
  const ParsedSections& sections = file.sections;
  bool at_end = file.at_end;

  const EntryHeaderView key{sections.beraternummer, sections.mandantennummer,
                            sections.header_bytes};
  GroupAppend append(groups_, spool_, key);
  Group& group = append.group();
  if (append.new_group()) group.layout = Layout::from_header(key.header_bytes);
  // The spool needs the header after the next piece is read, when the piece
  // the header came in is gone; `head_` does not change while the data is sent.
  if (!file.in_head) head_.assign(key.header_bytes);
  const std::string_view group_header = file.in_head ? key.header_bytes : std::string_view(head_);
  // Copied: the numbers may lie in a piece that the next one replaces.
  std::string beraternummer(key.beraternummer);
  std::string mandantennummer(key.mandantennummer);

  // From here on the data goes to the group's summary as it is read, and
  // its movement lines to the checks.
  FileChecks checks(*this, group.layout, beraternummer, mandantennummer,
                    count_lf(file.content.substr(0, sections.data_offset)) + 1);
  DataStream stream(same_data_.fingerprint(), &checks.lines);
  if (group.files > 0) spool_.append(group.spool, group_header, group.last_data.separator());
  std::string_view data = file.content.substr(sections.data_offset);
  stream.feed(data);
  {
    // Where the source reads on a thread of its own, that thread looks at the
    // further pieces while this one writes the pieces before them.
    DataStreamLook look(stream);
    LentLook lent(source, look);
    spool_.append(group.spool, group_header, data);
    while (!at_end) {
      if (auto error = source.next(&data)) return FormatError::io_error(*error);
      if (data.empty()) break;
      if (!lent.on()) stream.feed(data);
      spool_.append(group.spool, group_header, data);
      flush_if_over_budget();
    }
  }
  flush_if_over_budget();
  const std::uint64_t entries = stream.finish();
  checks.repeats.finish();

  // The file parsed: what the checks learnt is kept with its data, all or
  // nothing. Every step that may fail comes first, and changes nothing seen.
  Periods::Note periods_note =
      periods_.prepare(beraternummer, mandantennummer, checks.periods_or_null(), path);
  RepeatedExports::Note repeats_note = repeated_exports_.prepare(checks.repeats, path);
  std::vector<std::string> fault_records = checks.faults.records();
  std::string fault_path = line_faults_.prepare(checks.faults, path);
  // The last step that may fail: it changes nothing when it does.
  const std::optional<std::string_view> earlier = same_data_.add(
      std::move(beraternummer), std::move(mandantennummer), stream.fingerprint(), path);
  periods_.keep(periods_note);
  // A copy is named as such, not as a second export.
  const RepeatedExports::Repeat* repeat = repeated_exports_.keep(repeats_note, earlier.has_value());
  line_faults_.keep(fault_path);
  checks.keep();
  append.commit();
  // A file held whole before its group was known is not kept in memory.
  if (head_.capacity() > 2 * kHeadKept) std::string().swap(head_);

  group.entries += entries;
  ++group.files;
  group.last_data = stream.tail();
  LOG_INFO(kTarget, records::found(entries));
  if (earlier) LOG_WARN(kTarget, records::same_data(*earlier));
  if (repeat != nullptr) {
    LOG_WARN(kTarget, records::repeated_export(repeat->percent, repeat->earlier));
  }
  for (const std::string& record : fault_records) LOG_WARN(kTarget, record);
  return std::nullopt;
}

}  // namespace converter::formats::datev_lodas
