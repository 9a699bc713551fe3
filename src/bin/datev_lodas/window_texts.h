#ifndef CONVERTER_BIN_DATEV_LODAS_WINDOW_TEXTS_H_
#define CONVERTER_BIN_DATEV_LODAS_WINDOW_TEXTS_H_

// Every text that a clerk reads in the console window, apart from the log
// lines: the notices held on the window, the line that asks for Enter, the
// usage text and the refusals of a command line the program does not take.
// They stand together in window_texts.cc, in plain UTF-8, German first, so
// that a reviewer reads them as they will be shown.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/datev_lodas/periods.h"
#include "formats/datev_lodas/same_data.h"

namespace converter::bin {

/// The last lines of a window that waits: after an error report or a notice.
std::string_view press_enter();

/// The question of a start by double-click, before anything is read or
/// written: the folder that will be merged (`folder`, its full path), and that
/// Enter starts and closing the window cancels.
std::string start_question(std::string_view folder);

/// A file that repeats most movement lines of an earlier file.
struct RepeatedExport {
  std::string path;
  std::string earlier;
};

/// What the line checks found, for the end-of-run notice.
struct NoticeFindings {
  std::uint64_t repeated_exports = 0;           // files with the re-export record
  std::vector<RepeatedExport> repeated_listed;  // the first few, walk order
  std::uint64_t refused_files = 0;              // files with line-check records
  std::vector<std::string> refused_listed;      // their paths, the first few
};

/// The notice held on a window that would close with the program, after a
/// successful run whose summaries must not be imported as they are: copies of
/// a file, data of several accounting months for one client, a second export
/// of the same entries, lines LODAS would refuse. The log says so too, but a
/// double-click shows it only for a moment. One notice for all, each part in
/// German, then in English, ending with press_enter(); empty when there is
/// nothing to say.
std::string end_of_run_notice(const formats::datev_lodas::SameData& same_data,
                              const formats::datev_lodas::Periods& periods,
                              const NoticeFindings& findings);

/// What --help prints: what the program does, the two ways to start it, where
/// the summaries and the log go, and the exit statuses.
std::string usage_text(std::string_view version);

/// What --version prints: "orvik DATEV LODAS converter <version>" and LF.
std::string version_line(std::string_view version);

// Refusals of the command line, on standard error before the program exits
// with status 2. `argument` is the argument as given, as text. Each names what
// was expected and ends with LF.
std::string unknown_option_message(std::string_view argument);
std::string not_a_folder_message(std::string_view argument);
std::string missing_folder_message(std::string_view argument);
std::string too_many_arguments_message(std::size_t count);
/// The folder is there but cannot be made the working folder; `reason` is the system's text.
std::string cannot_enter_folder_message(std::string_view argument, std::string_view reason);

}  // namespace converter::bin

#endif  // CONVERTER_BIN_DATEV_LODAS_WINDOW_TEXTS_H_
