/*
 * Classifies a path with stat, which follows links, and enters a folder with chdir.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/working_folder.h"

namespace converter::platform {

PathKind path_kind(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // These codes mean that the name leads nowhere, a loop of links (ELOOP) included. Any other
    // failure counts as a folder, so that enter_folder can return the error.
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP
               ? PathKind::kMissing
               : PathKind::kFolder;
  }
  return S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kOther;
}

std::optional<IoError> enter_folder(const std::filesystem::path& folder) {
  if (::chdir(folder.c_str()) != 0) return IoError::from_os(errno);
  return std::nullopt;
}

}  // namespace converter::platform
