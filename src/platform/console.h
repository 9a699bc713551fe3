#ifndef CONVERTER_PLATFORM_CONSOLE_H_
#define CONVERTER_PLATFORM_CONSOLE_H_

#include <optional>
#include <string_view>

#include "platform/io_error.h"

namespace converter::platform {

/// Makes the standard streams safe to use before anything else runs: a stream
/// that was closed at start is attached to the null device, so that no file the
/// program opens later can take its place, and a closed pipe, a file size limit
/// or a closed terminal yield errors instead of ending the process. Call once,
/// first thing in main.
void prepare_standard_streams();

/// Writes all of `bytes` to standard output, as one write where the OS allows.
/// Bytes pass unchanged: no line-break translation.
[[nodiscard]] std::optional<IoError> write_stdout(std::string_view bytes);

/// Writes all of `bytes` to standard error, unchanged.
[[nodiscard]] std::optional<IoError> write_stderr(std::string_view bytes);

/// Flushes standard output. Writes are unbuffered here, so this only asks the
/// OS to pass them on where it buffers itself.
void flush_stdout();

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_CONSOLE_H_
