#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace converter::platform {

namespace {

// strerror_r comes in two variants: the GNU one returns the text (which may or
// may not be in the buffer), the XSI one returns a status and fills the buffer.
// Overloading on the result type accepts either.
[[maybe_unused]] const char* strerror_result(const char* text, const char* /*buffer*/) {
  return text;
}
[[maybe_unused]] const char* strerror_result(int status, const char* buffer) {
  return status == 0 ? buffer : nullptr;
}

}  // namespace

std::string os_error_text(int code) {
  char buffer[256] = {};
  const char* text = strerror_result(strerror_r(code, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(code);
  return text;
}

std::string_view os_error_kind_name(int code) {
  switch (code) {
    case ENOENT:
      return "NotFound";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case EEXIST:
      return "AlreadyExists";
    case EISDIR:
      return "IsADirectory";
    case ENOTDIR:
      return "NotADirectory";
    case ENOTEMPTY:
      return "DirectoryNotEmpty";
    case ENOSPC:
      return "StorageFull";
    case EDQUOT:
      return "FilesystemQuotaExceeded";
    case EROFS:
      return "ReadOnlyFilesystem";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case ELOOP:
      return "FilesystemLoop";
    case EFBIG:
      return "FileTooLarge";
    case EXDEV:
      return "CrossesDevices";
    case EMLINK:
      return "TooManyLinks";
    case ESPIPE:
      return "NotSeekable";
    case ETXTBSY:
      return "ExecutableFileBusy";
    case ESTALE:
      return "StaleNetworkFileHandle";
    case EBUSY:
      return "ResourceBusy";
    case EINTR:
      return "Interrupted";
    case EINVAL:
      return "InvalidInput";
    case ENOMEM:
      return "OutOfMemory";
    case EPIPE:
      return "BrokenPipe";
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return "WouldBlock";
    case EDEADLK:
      return "Deadlock";
    case E2BIG:
      return "ArgumentListTooLong";
    case ENOSYS:
      return "Unsupported";
    case ETIMEDOUT:
      return "TimedOut";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case ECONNRESET:
      return "ConnectionReset";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ENOTCONN:
      return "NotConnected";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case EHOSTUNREACH:
      return "HostUnreachable";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case ENETDOWN:
      return "NetworkDown";
    case EINPROGRESS:
      return "InProgress";
    default:
      // Includes EMFILE, ENFILE and EBADF: no portable kind says more than the code.
      return "Uncategorized";
  }
}

int last_os_error() { return errno; }

int os_code_from_errno(int errno_value) { return errno_value; }

}  // namespace converter::platform
