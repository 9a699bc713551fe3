/*
 * Gives Windows error codes a UTF-8 text and a portable kind name. Codes come in from the thread's
 * last error or from a C errno value translated to its Windows counterpart, and both kinds of
 * source feed the same two lookups. Codes travel as int and are cast back to DWORD for the system
 * call and the switch.
 */
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"
#include "text/lossy_utf8.h"

namespace converter::platform {
namespace {

// Codes that the MinGW headers do not name.
constexpr DWORD kErrorDirectoryNotSupported = 336;
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

}  // namespace

std::string os_error_text(int code) {
  // Receives the address of a buffer that FormatMessageW allocates itself, hence the cast of a
  // pointer to this pointer in the call. LocalFree has to release it on each path.
  wchar_t* buffer = nullptr;
  // Language 0: the thread's, the user's or the system's language, in this order.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A length of 0 is how FormatMessageW reports failure, such as a code it has no text for; 99999
  // would then read "Unknown error 99999".
  if (length == 0 || buffer == nullptr) {
    if (buffer != nullptr) ::LocalFree(buffer);
    return "Unknown error " + std::to_string(code);
  }
  // wchar_t is a 16-bit unit on Windows, so the buffer can be viewed as UTF-16 in place. The view
  // dies with the buffer, which is why the conversion to UTF-8 comes before LocalFree.
  std::u16string_view text(reinterpret_cast<const char16_t*>(buffer), length);
  // The system ends its texts with CR LF; the period before it is part of the
  // text as Windows words it and stays.
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n')) text.remove_suffix(1);
  std::string utf8 = text::lossy_utf16(text);
  ::LocalFree(buffer);
  // Reached with a text that held nothing but line breaks.
  if (utf8.empty()) return "Unknown error " + std::to_string(code);
  return utf8;
}

std::string_view os_error_kind_name(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return "NotFound";
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return "PermissionDenied";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return "AlreadyExists";
    case ERROR_DIRECTORY:
      return "NotADirectory";
    case kErrorDirectoryNotSupported:
      return "IsADirectory";
    case ERROR_DIR_NOT_EMPTY:
      return "DirectoryNotEmpty";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "StorageFull";
    case kErrorDiskQuotaExceeded:
      return "FilesystemQuotaExceeded";
    case ERROR_WRITE_PROTECT:
      return "ReadOnlyFilesystem";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return "InvalidFilename";
    case ERROR_CANT_RESOLVE_FILENAME:
      return "FilesystemLoop";
    case ERROR_FILE_TOO_LARGE:
      return "FileTooLarge";
    case ERROR_NOT_SAME_DEVICE:
      return "CrossesDevices";
    case ERROR_TOO_MANY_LINKS:
      return "TooManyLinks";
    case ERROR_SEEK_ON_DEVICE:
      return "NotSeekable";
    // A file that another program holds or has locked counts as busy, not as denied.
    case ERROR_BUSY:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "ResourceBusy";
    case ERROR_POSSIBLE_DEADLOCK:
      return "Deadlock";
    case ERROR_INVALID_PARAMETER:
      return "InvalidInput";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "OutOfMemory";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return "BrokenPipe";
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_NOT_SUPPORTED:
      return "Unsupported";
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
    case ERROR_TIMEOUT:
    case ERROR_OPERATION_ABORTED:
      return "TimedOut";
    case ERROR_HOST_UNREACHABLE:
      return "HostUnreachable";
    case ERROR_NETWORK_UNREACHABLE:
      return "NetworkUnreachable";
    default:
      // Includes ERROR_TOO_MANY_OPEN_FILES and ERROR_INVALID_HANDLE: no portable
      // kind says more than the code.
      return "Uncategorized";
  }
}

// Later API calls on the thread may replace this value, so read it right after the failure.
int last_os_error() { return static_cast<int>(::GetLastError()); }

// Translating first lets C library failures share the lookups above: ENOSPC becomes
// ERROR_DISK_FULL, whose kind is StorageFull.
int os_code_from_errno(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    // Windows itself answers an attempt to open a directory as a file with access denied, so the
    // kind reads PermissionDenied here, not IsADirectory.
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTDIR:
      return ERROR_DIRECTORY;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EBUSY:
      return ERROR_BUSY;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    default:
      return errno_value;
  }
}

}  // namespace converter::platform
