#ifndef CONVERTER_BIN_DATEV_LODAS_LOGGER_SETUP_H_
#define CONVERTER_BIN_DATEV_LODAS_LOGGER_SETUP_H_

// The program's logging: where log.txt goes, its level and its line format,
// on top of our logging framework.

#include <optional>
#include <string>

#include "error/chained_error.h"
#include "logging/log.h"
#include "logging/logger_start.h"
#include "platform/local_time.h"

namespace converter::log {

/// Starts the process-wide logger: level info, every record as one line on
/// standard output and, through an 8192-byte buffer flushed once a second, in
/// "log.txt" in the working directory, created or truncated by the first record.
/// On success fills *handle, which main holds for the whole run, and returns
/// nothing; on failure returns the start error and installs nothing. Succeeds
/// once per process.
[[nodiscard]] std::optional<error::ChainedError> initialize_logger(logging::LoggerHandle* handle);

/// For Ctrl+C or a closed window: writes out every line logged so far, unless
/// another thread holds the logger for 2 s (a console write that does not
/// return), so that the process that ends right after never waits longer;
/// no line is shown after that.
void flush_log_before_exit();

/// Appends the text of one log line without its terminator: the time as
/// "YYYY-MM-DD HH:MM:SS", one space, the message bytes unchanged.
void custom_format_simple(std::string& sink, const platform::LocalTime& time,
                          const logging::Record& record);

}  // namespace converter::log

#endif  // CONVERTER_BIN_DATEV_LODAS_LOGGER_SETUP_H_
