#ifndef CONVERTER_PLATFORM_WIN32_PATH_WIN32_H_
#define CONVERTER_PLATFORM_WIN32_PATH_WIN32_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io_error.h"

namespace converter::platform {

/// The form in which every path reaches a Win32 call: an absolute "\\?\" path,
/// which Windows takes as it stands. A relative path is joined to the working
/// directory's absolute form, found once with GetFullPathNameW and reused while
/// the process stays in that directory. Names are appended unchanged and never
/// normalised again, so that a trailing dot or space, or a device name such as
/// "nul.txt" or "CON.csv", names the file the directory listing showed; the form
/// also lifts the MAX_PATH limit. A path already in "\\?\" or "\\.\" form is
/// returned as it is.
std::wstring win32_path(const std::filesystem::path& path);

/// The "\\?\" form of an absolute path as GetFullPathNameW returns it:
/// "C:\dir" gives "\\?\C:\dir", "\\server\share\dir" gives "\\?\UNC\server\share\dir".
std::wstring extended_form(std::wstring_view full_path);

/// `relative` appended to `base`, a "\\?\" directory path: components are
/// separated by one backslash and kept byte for byte, except that "." components
/// are dropped and ".." removes the component before it (never a part of `base`).
/// Listed names are never "." or "..", so they pass unchanged.
std::wstring join_to_extended(std::wstring_view base, std::wstring_view relative);

/// The "\\?\" form of a path as a person gives it (an argument): unlike
/// win32_path, ".." may climb above the working directory, and "/", "." and
/// ".." are resolved the way Windows resolves them in a plain path. Empty
/// when Windows cannot make it absolute.
std::wstring given_path(const std::filesystem::path& path);

/// Makes `folder` (relative to the current one, or absolute) the working
/// directory: the process's current directory where Windows takes it, and in
/// any case the base that win32_path joins relative paths to from here on, so
/// that a folder deeper than MAX_PATH, which SetCurrentDirectoryW refuses
/// unless long paths are enabled for the whole system, works all the same.
[[nodiscard]] std::optional<IoError> enter_working_directory(const std::filesystem::path& folder);

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_WIN32_PATH_WIN32_H_
