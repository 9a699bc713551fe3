#ifndef CONVERTER_PLATFORM_CONSOLE_WIN32_H_
#define CONVERTER_PLATFORM_CONSOLE_WIN32_H_

namespace converter::platform {

/// What Ctrl+C, Ctrl+Break or closing the window runs, on a thread that
/// Windows starts for it: the handler given to on_console_close, then the end
/// of the process with STATUS_CONTROL_C_EXIT. Tests call it in a process of
/// their own, since they cannot type Ctrl+C where no console is.
[[noreturn]] void end_process_on_console_event();

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_CONSOLE_WIN32_H_
