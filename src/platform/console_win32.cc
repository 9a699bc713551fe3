#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>

#include "platform/console.h"
#include "platform/console_win32.h"

namespace converter::platform {
namespace {

// Pipes and files take large writes whole; a bound keeps the count in a DWORD.
constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
// Console hosts of older Windows versions fail on very large writes.
constexpr std::size_t kMaxConsoleWrite = 16 * 1024;

std::atomic<void (*)()> close_handler{nullptr};

BOOL WINAPI on_console_event(DWORD /*event*/) { end_process_on_console_event(); }

bool is_usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool is_console(HANDLE handle) {
  DWORD mode;
  return is_usable(handle) && ::GetConsoleMode(handle, &mode) != 0;
}

/// The length of a piece that takes at most `limit` bytes and does not end
/// inside a UTF-8 sequence, which would turn into two broken characters.
std::size_t utf8_chunk(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  std::size_t end = limit;
  for (int back = 0; back < 3 && end > 1 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
       ++back) {
    --end;
  }
  return end;
}

/// Writes UTF-8 bytes to a console as UTF-16, which every console font shows
/// whatever the code page; the user's code page stays untouched. Bytes that are
/// no UTF-8 show as U+FFFD.
std::optional<IoError> write_console(HANDLE handle, std::string_view bytes) {
  std::wstring wide;
  while (!bytes.empty()) {
    const std::size_t piece = utf8_chunk(bytes, kMaxConsoleWrite);
    const int length = static_cast<int>(piece);
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0) return IoError::from_os(static_cast<int>(::GetLastError()));
    wide.resize(static_cast<std::size_t>(units));
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, wide.data(), units);
    const wchar_t* next = wide.data();
    DWORD left = static_cast<DWORD>(units);
    while (left > 0) {
      DWORD written = 0;
      if (!::WriteConsoleW(handle, next, left, &written, nullptr)) {
        return IoError::from_os(static_cast<int>(::GetLastError()));
      }
      if (written == 0) return IoError::write_zero();
      next += written;
      left -= written;
    }
    bytes.remove_prefix(piece);
  }
  return std::nullopt;
}

std::optional<IoError> write_all(DWORD which, std::string_view bytes) {
  const HANDLE handle = ::GetStdHandle(which);
  // A process started without this stream: the write fails quietly as an error value.
  if (!is_usable(handle)) return IoError::from_os(ERROR_INVALID_HANDLE);
  if (is_console(handle)) return write_console(handle, bytes);
  while (!bytes.empty()) {
    // WriteFile passes the bytes unchanged; no text mode of a C runtime is involved.
    const auto want = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), want, &written, nullptr)) {
      return IoError::from_os(static_cast<int>(::GetLastError()));
    }
    if (written == 0) return IoError::write_zero();
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

/// Whether `handle` is missing or no longer open: such a standard stream must
/// not be left free for a file that the program opens later.
bool is_closed(HANDLE handle) {
  if (!is_usable(handle)) return true;
  return ::GetFileType(handle) == FILE_TYPE_UNKNOWN && ::GetLastError() == ERROR_INVALID_HANDLE;
}

/// Waits until Enter is pressed on the console `input`, at most `timeout`;
/// whether it was.
bool wait_for_enter(HANDLE input, std::chrono::milliseconds timeout) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return false;
    const auto wait = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
    if (::WaitForSingleObject(input, wait) != WAIT_OBJECT_0) return false;
    INPUT_RECORD records[16];
    DWORD count = 0;
    if (!::ReadConsoleInputW(input, records, 16, &count)) return false;
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN) {
        return true;
      }
    }
  }
}

}  // namespace

// The process ends here, as the default handling would end it, but without
// ExitProcess: that stops the other threads wherever they are and then runs
// the exit handlers, which could wait forever for a lock that a stopped
// thread held. The handler itself must be bounded for the same reason.
void end_process_on_console_event() {
  if (auto handler = close_handler.load()) handler();
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  // TerminateProcess of the calling process does not return.
  for (;;) ::Sleep(INFINITE);
}

void prepare_standard_streams() {
  // Failures such as a drive without a medium come back as error values instead
  // of a dialog box that waits for a user; flags inherited from the parent stay.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD which : streams) {
    if (!is_closed(::GetStdHandle(which))) continue;
    const HANDLE null_device =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (null_device == INVALID_HANDLE_VALUE) continue;
    // Kept open until the process ends, like any standard stream.
    if (!::SetStdHandle(which, null_device)) ::CloseHandle(null_device);
  }
}

std::optional<IoError> write_stdout(std::string_view bytes) {
  return write_all(STD_OUTPUT_HANDLE, bytes);
}

std::optional<IoError> write_stderr(std::string_view bytes) {
  return write_all(STD_ERROR_HANDLE, bytes);
}

bool stdout_is_terminal() { return is_console(::GetStdHandle(STD_OUTPUT_HANDLE)); }

void flush_stdout() {
  // Writes go straight to the handle. FlushFileBuffers is not called: on a pipe
  // it would wait until the reader has read everything.
}

void on_console_close(void (*handler)()) {
  close_handler = handler;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

WindowAnswer ask_in_own_window(std::string_view text, std::chrono::milliseconds timeout) {
  // Started by a double-click, the program is the only process on its console;
  // a shell or script that started it shares the console and keeps it open.
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return WindowAnswer::kNotAsked;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!is_console(input) || !is_console(::GetStdHandle(STD_ERROR_HANDLE))) {
    return WindowAnswer::kNotAsked;
  }
  // Keys pressed while the program ran must not answer unread; a key pressed
  // once the text is shown must count.
  ::FlushConsoleInputBuffer(input);
  if (write_stderr(std::string(text) + "\n")) return WindowAnswer::kNotAsked;
  return wait_for_enter(input, timeout) ? WindowAnswer::kEnter : WindowAnswer::kNoAnswer;
}

void hold_console_window(std::string_view prompt, std::chrono::milliseconds timeout) {
  (void)ask_in_own_window(prompt, timeout);
}

}  // namespace converter::platform
