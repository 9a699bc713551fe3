/*
 * Resolves the path with given_path, so that ".." may climb above the working directory, and
 * classifies it by its attributes. Entering is left to enter_working_directory, which also sets
 * the base for win32_path.
 */
#include <windows.h>

#include "platform/win32_path_win32.h"
#include "platform/working_folder.h"

namespace converter::platform {

PathKind path_kind(const std::filesystem::path& path) {
  const std::wstring name = given_path(path);
  if (name.empty()) return PathKind::kMissing;
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    switch (::GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME:
      case ERROR_INVALID_DRIVE:
      case ERROR_BAD_NETPATH:
      case ERROR_BAD_NET_NAME:
      case ERROR_DIRECTORY:
      case ERROR_FILENAME_EXCED_RANGE:
        // A server or share that cannot be found counts as missing too.
        return PathKind::kMissing;
      default:
        return PathKind::kFolder;
    }
  }
  // A link to a directory carries the directory attribute itself, so it counts as a folder.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kOther;
}

std::optional<IoError> enter_folder(const std::filesystem::path& folder) {
  return enter_working_directory(folder);
}

}  // namespace converter::platform
