#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "platform/console.h"

namespace converter::platform {
namespace {

// Pipes and files take large writes whole; a bound keeps the count in a DWORD.
constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
// Console hosts of older Windows versions fail on very large writes.
constexpr std::size_t kMaxConsoleWrite = 16 * 1024;

// The console's output code page before the program switched it to UTF-8;
// 0 while it was not switched.
std::atomic<UINT> saved_output_code_page{0};

void restore_output_code_page() {
  const UINT saved = saved_output_code_page.exchange(0);
  if (saved != 0) ::SetConsoleOutputCP(saved);
}

// Ctrl+C or closing the window ends the process without running atexit handlers.
BOOL WINAPI on_console_event(DWORD /*event*/) {
  restore_output_code_page();
  return FALSE;  // the default handling, ending the process, follows
}

bool is_usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool is_console(HANDLE handle) {
  DWORD mode;
  return is_usable(handle) && ::GetConsoleMode(handle, &mode) != 0;
}

/// The length of a console write that takes at most `limit` bytes and does not
/// end inside a UTF-8 sequence, which a console would show as two broken halves.
std::size_t console_chunk(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  std::size_t end = limit;
  for (int back = 0; back < 3 && end > 1 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
       ++back) {
    --end;
  }
  return end;
}

std::optional<IoError> write_all(DWORD which, std::string_view bytes) {
  const HANDLE handle = ::GetStdHandle(which);
  // A process started without this stream: the write fails quietly as an error value.
  if (!is_usable(handle)) return IoError::from_os(ERROR_INVALID_HANDLE);
  const bool console = is_console(handle);
  while (!bytes.empty()) {
    // WriteFile passes the bytes unchanged; no text mode of a C runtime is involved.
    const auto want = static_cast<DWORD>(console ? console_chunk(bytes, kMaxConsoleWrite)
                                                 : std::min(bytes.size(), kMaxWrite));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), want, &written, nullptr)) {
      return IoError::from_os(static_cast<int>(::GetLastError()));
    }
    // Older consoles count UTF-8 output in characters rather than bytes; a write
    // they accepted has taken every byte, and repeating the "rest" would duplicate it.
    if (console) written = want;
    if (written == 0) return IoError::write_zero();
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

}  // namespace

void prepare_standard_streams() {
  // Failures such as a drive without a medium come back as error values instead
  // of a dialog box that waits for a user.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

  // Lines are UTF-8; a console shows them right only with its output code page
  // set to UTF-8. The user's code page comes back when the program ends.
  if (is_console(::GetStdHandle(STD_OUTPUT_HANDLE)) ||
      is_console(::GetStdHandle(STD_ERROR_HANDLE))) {
    const UINT previous = ::GetConsoleOutputCP();
    if (previous != 0 && previous != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
      saved_output_code_page = previous;
      std::atexit(restore_output_code_page);
      ::SetConsoleCtrlHandler(on_console_event, TRUE);
    }
  }
}

std::optional<IoError> write_stdout(std::string_view bytes) {
  return write_all(STD_OUTPUT_HANDLE, bytes);
}

std::optional<IoError> write_stderr(std::string_view bytes) {
  return write_all(STD_ERROR_HANDLE, bytes);
}

void flush_stdout() {
  // Writes go straight to the handle. FlushFileBuffers is not called: on a pipe
  // it would wait until the reader has read everything.
}

}  // namespace converter::platform
