// orvik_converter_datev_lodas: merges the DATEV LODAS files below the working
// directory, or below the folder given as its one argument, into one summary
// file per adviser, client and header.

#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bin/datev_lodas/command_line.h"
#include "bin/datev_lodas/logger_setup.h"
#include "bin/datev_lodas/window_texts.h"
#include "error/chained_error.h"
#include "formats/datev_lodas/datev_lodas.h"
#include "formats/format_converter.h"
#include "formats/log_records.h"
#include "logging/log.h"
#include "platform/allocator.h"
#include "platform/console.h"
#include "platform/program_arguments.h"
#include "platform/shortened_wait.h"

namespace {

constexpr std::string_view kVersion = CONVERTER_VERSION;
constexpr std::string_view kTarget = "orvik_converter_datev_lodas";

// The longest a window waits for Enter: a question, a notice, an error report.
constexpr std::chrono::milliseconds kMaxPause = std::chrono::minutes(10);
// Tests shorten the pause with this variable (milliseconds); it never lengthens it.
constexpr const char* kPauseVariable = "ORVIK_CONVERTER_PAUSE_MS";

std::chrono::milliseconds window_pause() {
  return converter::platform::shortened_wait(kPauseVariable, kMaxPause);
}

converter::error::ChainedError chained(const converter::formats::FormatError& error) {
  std::vector<std::string> causes;
  if (auto cause = error.cause()) causes.push_back(cause->message());
  return converter::error::make_chained_error(error.message(), std::move(causes));
}

/// The files that the line checks named, for the window's notice.
converter::bin::NoticeFindings notice_findings(
    const converter::formats::datev_lodas::DatevLodas& lodas) {
  converter::bin::NoticeFindings findings;
  findings.repeated_exports = lodas.repeated_exports().files();
  for (const auto& repeat : lodas.repeated_exports().listed()) {
    findings.repeated_listed.push_back({repeat.path, repeat.earlier});
  }
  findings.refused_files = lodas.line_faults().files();
  findings.refused_listed = lodas.line_faults().listed();
  return findings;
}

/// One conversion. The converter is released before the logger, and the logger
/// has written out every record before this returns, so that the error report
/// is the last output of a failed run. A successful run that merged copies
/// of a file, or several months of one client, leaves its notice in `*notice`.
std::optional<converter::error::ChainedError> run(std::string* notice) {
  converter::logging::LoggerHandle logger;
  if (auto error = converter::log::initialize_logger(&logger)) return error;

  LOG_INFO(kTarget, converter::formats::records::starting(kVersion));

  std::optional<converter::error::ChainedError> failure;
  std::unique_ptr<converter::formats::datev_lodas::DatevLodas> lodas;
  // The file-by-file steps handle a lack of memory themselves; one anywhere
  // else (the walk, a log line) still ends the run with a report, not an abort.
  try {
    lodas = std::make_unique<converter::formats::datev_lodas::DatevLodas>();
    if (auto error = converter::formats::read_files(*lodas)) {
      failure = chained(*error);
    } else if (auto write_error = lodas->write_files()) {
      failure = chained(*write_error);
    } else {
      *notice = converter::bin::end_of_run_notice(lodas->same_data(), lodas->periods(),
                                                  notice_findings(*lodas));
      logger.flush();
    }
  } catch (const std::bad_alloc&) {
    lodas.reset();
    failure = chained(
        converter::formats::FormatError::io_error(converter::platform::IoError::out_of_memory()));
  }
  lodas.reset();
  logger.release();
  return failure;
}

/// Started without a folder and alone on its console, the program was
/// double-clicked, maybe on the desktop: it shows the folder it would merge and
/// goes on only after Enter, having read and written nothing before, log.txt
/// included. The exit status 2 where the wait ended without Enter.
std::optional<int> ask_before_merging_here() {
  namespace platform = converter::platform;
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  const std::string folder = error ? "." : converter::bin::argument_text(here);
  switch (platform::ask_in_own_window(converter::bin::start_question(folder), window_pause())) {
    case platform::WindowAnswer::kNotAsked:
    case platform::WindowAnswer::kEnter:
      return std::nullopt;
    case platform::WindowAnswer::kNoAnswer:
      break;
  }
  return 2;
}

/// A command line that is no plain start in a folder ends here, before
/// anything is read or written: with the exit status, or nothing if the run
/// goes on in the working folder it has chosen.
std::optional<int> act_on_command_line(int argc, char** argv) {
  using converter::bin::Command;
  namespace platform = converter::platform;
  const auto arguments = platform::program_arguments(argc, argv);
  Command command = converter::bin::parse_command_line(arguments, &platform::path_kind);
  switch (command.action) {
    case Command::Action::kConvertHere:
      return ask_before_merging_here();
    case Command::Action::kUsage:
      (void)platform::write_stdout(converter::bin::usage_text(kVersion));
      return 0;
    case Command::Action::kVersion:
      (void)platform::write_stdout(converter::bin::version_line(kVersion));
      return 0;
    case Command::Action::kConvertFolder:
      if (auto error = platform::enter_folder(command.folder)) {
        command.message = converter::bin::cannot_enter_folder_message(
            converter::bin::argument_text(arguments.front()), error->message());
        break;
      }
      return std::nullopt;
    case Command::Action::kRefuse:
      break;
  }
  // A clerk who dropped the wrong thing on the program must be able to read why.
  (void)platform::write_stderr(command.message);
  platform::hold_console_window(converter::bin::press_enter(), window_pause());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  converter::platform::prepare_standard_streams();
  if (const auto status = act_on_command_line(argc, argv)) return *status;
  converter::platform::keep_freed_memory_for_reuse();
  // Ctrl+C or closing the window: log.txt keeps every line logged until then,
  // and the process ends within a bound whatever its other threads hold.
  converter::platform::on_console_close(&converter::log::flush_log_before_exit);
  std::string notice;
  const auto failure = run(&notice);
  if (!failure) {
    if (!notice.empty()) converter::platform::hold_console_window(notice, window_pause());
    return 0;
  }
  // Nothing more can be done if standard error cannot be written; the status says it.
  (void)converter::platform::write_stderr(converter::error::render_error_report(*failure));
  converter::platform::hold_console_window(converter::bin::press_enter(), window_pause());
  return 1;
}
