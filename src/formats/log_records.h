#ifndef CONVERTER_FORMATS_LOG_RECORDS_H_
#define CONVERTER_FORMATS_LOG_RECORDS_H_

// Every text of the log, in the order a run writes them, so that a reviewer
// reads them together and the guide's sample logs can be checked against
// one place. The window's texts have a file of their own (window_texts).
// Records under a file are indented by four blanks.

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/format_error.h"

namespace converter::formats::records {

// The start.
std::string starting(std::string_view version);

// The reading pass.
std::string_view reading_files();
std::string reading_file(std::string_view name);
/// Why a file was skipped.
std::string reading_warning(const FormatError& error);
std::string found(std::uint64_t entries);
std::string same_data(std::string_view earlier);
std::string repeated_export(std::uint64_t percent, std::string_view earlier);
std::string_view no_descriptions();
std::string line_fault(std::uint64_t number, std::string_view fault);
std::string more_faulty_lines(std::uint64_t lines);
std::string reading_finished(std::uint64_t files);

// The faults of one line, as line_fault() names them.
std::string record_not_described(std::string_view record);
std::string more_values(std::uint64_t values, std::string_view record, std::uint64_t described);
std::string long_personalnummer(std::string_view value);
std::string_view utf8_text();

// The statistics.
std::string_view statistics();
std::string total_entries(std::uint64_t entries);
std::string total_groups(std::uint64_t groups);
std::string group_total(std::string_view group, std::uint64_t entries);

// The writing phase.
std::string_view writing_files();
std::string_view nothing_written();
std::string writing_to(std::string_view name);
std::string_view overwriting();
std::string wrote(std::uint64_t entries);

// The end of a run whose writing phase succeeded.
std::string copies(std::uint64_t files);
std::string repeated_exports(std::uint64_t files);
std::string faulty_files(std::uint64_t files);
/// `periods` is "<count>" or "more than <count>", `listed` the months with
/// their entries.
std::string several_periods(std::string_view beraternummer, std::string_view mandantennummer,
                            std::string_view periods, std::string_view listed);
std::string period_entries(std::string_view period, std::uint64_t entries);
std::string period_files(std::string_view period, std::string_view files);
/// "<a>, <b>, <c> and <r> more file(s)".
std::string more_files(std::uint64_t files);

}  // namespace converter::formats::records

#endif  // CONVERTER_FORMATS_LOG_RECORDS_H_
