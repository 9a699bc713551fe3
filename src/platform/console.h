#ifndef CONVERTER_PLATFORM_CONSOLE_H_
#define CONVERTER_PLATFORM_CONSOLE_H_

#include <chrono>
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

/// Whether standard output is a terminal (on Windows a console), where a
/// person reads each line as it comes, not a file or a pipe.
bool stdout_is_terminal();

/// Flushes standard output. Writes are unbuffered here, so this only asks the
/// OS to pass them on where it buffers itself.
void flush_stdout();

/// Calls `handler` when the user ends the program from its console (Ctrl+C,
/// Ctrl+Break, closing the window), before the process ends, on a thread of its
/// own. Does nothing on POSIX, where such a signal ends the process at once.
void on_console_close(void (*handler)());

/// What came of a question put in a window of the program's own.
enum class WindowAnswer {
  kNotAsked,  // no window of its own: started from a shell or script, streams redirected, POSIX
  kEnter,     // Enter was pressed
  kNoAnswer,  // the wait ended without Enter
};

/// When the program is the only process on its console and reads it, as
/// after a double-click in Explorer: writes `text` and LF to standard error
/// and waits until Enter is pressed, at most `timeout`. Keys pressed before
/// do not count. Does nothing otherwise (a shell or script that started it
/// keeps the window and answers for itself), and nothing on POSIX.
WindowAnswer ask_in_own_window(std::string_view text, std::chrono::milliseconds timeout);

/// For the end of a run that has something to show (an error report, a
/// notice): the window would close with the program and take that with it.
/// Shows `prompt` and waits for Enter as ask_in_own_window does.
void hold_console_window(std::string_view prompt, std::chrono::milliseconds timeout);

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_CONSOLE_H_
