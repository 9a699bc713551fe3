/*
 * Composes the log's texts but does not log them: a caller such as read_files() hands the result
 * to LOG_INFO or LOG_WARN. Fixed texts are returned as views of string literals, which stay valid
 * for the whole run; texts with values are joined by logging::concat into a string that the caller
 * owns. Some functions give only a piece of a record: the fault texts go into line_fault(), which
 * adds the indent and the line number.
 */
#include "formats/log_records.h"

#include "logging/log.h"

namespace converter::formats::records {

using logging::concat;

std::string starting(std::string_view version) {
  return concat("Starting orvik DATEV Lodas converter (version ", version, ")");
}

std::string_view reading_files() { return "#### Reading files:"; }

std::string reading_file(std::string_view name) { return concat("Reading file ", name); }

std::string reading_warning(const FormatError& error) {
  constexpr std::string_view kSkipping = "    Error while reading file, skipping it: ";
  switch (error.kind()) {
    // Differs from FormatError::message(), which explains the expected format: the log quotes the
    // header that was found, so an empty one shows as "".
    case FormatError::Kind::InvalidHeader:
      return concat(kSkipping, "Header is invalid \"", error.text(), "\"");
    case FormatError::Kind::InvalidLine:
      return concat(kSkipping, "Line is invalid \"", error.text(), "\"");
    case FormatError::Kind::IoError:
      // The pointer needs no check: only io_error() makes this kind, and it stores an I/O error
      // each time.
      return concat(kSkipping, error.io()->debug());
    case FormatError::Kind::SectionNotFound:
      // Has its own wording without the skipping prefix and names the section twice: "    Section
      // Allgemein not found: SectionNotFound("Allgemein")".
      return concat("    Section ", error.text(), " not found: ", error.debug());
    // These kinds carry no payload, so their fixed message says everything. They are listed
    // instead of covered by a default, which lets a compiler warn when a new kind is not handled
    // here.
    case FormatError::Kind::EmptyFile:
    case FormatError::Kind::BeraternummerNotFound:
    case FormatError::Kind::MandantennummerNotFound:
    case FormatError::Kind::BewegungsdatenNotFound:
      break;
  }
  return concat(kSkipping, error.message());
}

std::string found(std::uint64_t entries) { return concat("    Found ", entries, " entries"); }

// `earlier` names the file read before; the record only informs, and the entries of both files
// stay in the merge.
std::string same_data(std::string_view earlier) {
  return concat("    Same data as ", earlier, ": these entries are merged twice");
}

// `percent` is expected as a finished whole number: 80 gives "80% of its movement lines"; nothing
// is calculated or limited here.
std::string repeated_export(std::uint64_t percent, std::string_view earlier) {
  return concat("    ", percent, "% of its movement lines are also in ", earlier,
                ": a second export of the same entries?");
}

std::string_view no_descriptions() {
  return "    No [Satzbeschreibung] in the header: LODAS cannot place its movement lines";
}

std::string line_fault(std::uint64_t number, std::string_view fault) {
  return concat("    Line ", number, ": ", fault);
}

// Continues a list of line_fault() records, so `lines` counts those not shown, not all faulty
// ones.
std::string more_faulty_lines(std::uint64_t lines) {
  return concat("    and ", lines, " more line(s)");
}

std::string reading_finished(std::uint64_t files) {
  return concat("Reading files finished; read a total of ", files, " files");
}

std::string record_not_described(std::string_view record) {
  return concat("record ", record, " is not described in [Satzbeschreibung]");
}

// The two counts stand on either side of the record: (9, "A", 7) gives "9 values where record A
// describes 7".
std::string more_values(std::uint64_t values, std::string_view record, std::uint64_t described) {
  return concat(values, " values where record ", record, " describes ", described);
}

std::string long_personalnummer(std::string_view value) {
  return concat("Personalnummer ", value, " has more than 5 digits (LODAS allows 5)");
}

std::string_view utf8_text() { return "text in UTF-8, which LODAS reads as ANSI"; }

std::string_view statistics() { return "#### Statistics:"; }

std::string total_entries(std::uint64_t entries) {
  return concat("Found a total of ", entries, " entries");
}

std::string total_groups(std::uint64_t groups) {
  return concat("Found a total of ", groups, " groups");
}

// `group` is the key's display() text, and the indent places the record below the totals.
std::string group_total(std::string_view group, std::uint64_t entries) {
  return concat("    Group ", group, ": found a total of ", entries, " entries");
}

std::string_view writing_files() { return "#### Writing files:"; }

std::string_view nothing_written() { return "    No files written, no entries found"; }

std::string writing_to(std::string_view name) { return concat("Writing to file ", name); }

std::string_view overwriting() { return "    File already exists, overwriting it"; }

std::string wrote(std::uint64_t entries) { return concat("    Wrote ", entries, " entries"); }

std::string copies(std::uint64_t files) {
  return concat("Attention: ", files,
                " file(s) with the same data as an earlier file; their entries are merged twice");
}

std::string repeated_exports(std::uint64_t files) {
  return concat("Attention: ", files,
                " file(s) repeat most movement lines of an earlier file; such entries are merged "
                "twice");
}

std::string faulty_files(std::uint64_t files) {
  return concat("Attention: ", files, " file(s) with lines that LODAS would refuse or misread");
}

// `periods` is text and not a number because it may also read "more than" a count.
std::string several_periods(std::string_view beraternummer, std::string_view mandantennummer,
                            std::string_view periods, std::string_view listed) {
  return concat("Attention: Beraternummer ", beraternummer, "; Mandantennummer ", mandantennummer,
                ": entries for ", periods, " accounting periods: ", listed);
}

// One item for the `listed` argument above: "11/2023" with 5 gives "11/2023 (5 entries)".
std::string period_entries(std::string_view period, std::uint64_t entries) {
  return concat(period, " (", entries, " entries)");
}

std::string period_files(std::string_view period, std::string_view files) {
  return concat("    ", period, ": ", files);
}

// Begins with a blank and has no indent because it is appended to a list of file names, such as
// the `files` text of period_files().
std::string more_files(std::uint64_t files) { return concat(" and ", files, " more file(s)"); }

}  // namespace converter::formats::records
