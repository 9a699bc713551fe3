#ifndef CONVERTER_PLATFORM_OS_ERROR_H_
#define CONVERTER_PLATFORM_OS_ERROR_H_

#include <string>
#include <string_view>

namespace converter::platform {

/// The system's own text for an error code, as UTF-8, without the trailing line
/// break that the system may add. Any period stays as the system words the text:
/// the POSIX texts have none, the Windows texts usually end with one.
std::string os_error_text(int code);

/// A portable name for the kind of an error code ("NotFound", "PermissionDenied",
/// ..., "Uncategorized" for codes without a closer kind).
std::string_view os_error_kind_name(int code);

/// The native error code for a C library errno value, for failures that the C++
/// library reports in its generic category: the same number on POSIX, the
/// closest Windows error code on Windows (the errno value itself where there is
/// none).
int os_code_from_errno(int errno_value);

/// The error code of the calling thread's last failed system call.
int last_os_error();

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_OS_ERROR_H_
