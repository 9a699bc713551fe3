#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include <algorithm>
#include <climits>

namespace converter::platform {

namespace {

std::optional<IoError> write_all(int fd, std::string_view bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t chunk = std::min<std::size_t>(left, SSIZE_MAX);
    const ssize_t written = ::write(fd, next, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A stream set non-blocking by whoever shares it: wait until it takes
        // more, so that no line is lost or cut.
        pollfd wanted{fd, POLLOUT, 0};
        if (::poll(&wanted, 1, -1) < 0 && errno != EINTR) return IoError::from_os(errno);
        continue;
      }
      return IoError::from_os(errno);
    }
    if (written == 0) return IoError::write_zero();
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return std::nullopt;
}

}  // namespace

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is taken, which is `fd` itself as long as the
    // lower ones are open; dup2 covers the other case.
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) continue;
    if (null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
  // A reader that went away must give EPIPE, not end the process mid-run.
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit must fail the write with EFBIG, which the run reports,
  // instead of killing the process with a half-written result.
  std::signal(SIGXFSZ, SIG_IGN);
  // A closed terminal only costs console lines; the conversion goes on.
  std::signal(SIGHUP, SIG_IGN);
}

std::optional<IoError> write_stdout(std::string_view bytes) {
  return write_all(STDOUT_FILENO, bytes);
}

std::optional<IoError> write_stderr(std::string_view bytes) {
  return write_all(STDERR_FILENO, bytes);
}

void on_console_close(void (* /*handler*/)()) {}

// A terminal belongs to the shell that started the program and stays open.
WindowAnswer ask_in_own_window(std::string_view /*text*/, std::chrono::milliseconds /*timeout*/) {
  return WindowAnswer::kNotAsked;
}

void hold_console_window(std::string_view /*prompt*/, std::chrono::milliseconds /*timeout*/) {}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

void flush_stdout() {
  // Writes go straight to the descriptor; there is no user-space buffer to empty,
  // and terminals and pipes pass bytes on without being asked.
}

}  // namespace converter::platform
