#ifndef CONVERTER_PLATFORM_WORKING_FOLDER_H_
#define CONVERTER_PLATFORM_WORKING_FOLDER_H_

// The folder a run works in. A folder given on the command line becomes the
// working directory before anything else happens, so that the walk, the
// summaries, log.txt and the paths in the records are exactly those of a run
// started there.

#include <filesystem>
#include <optional>

#include "platform/io_error.h"

namespace converter::platform {

enum class PathKind {
  kFolder,   // a directory, or a link to one
  kOther,    // a file, a device, anything that is there but no folder
  kMissing,  // nothing there, or a name the system cannot hold
};

/// What `path` names, links followed. Where the check itself fails for another
/// reason (access denied on the way), kFolder: entering it then says why.
PathKind path_kind(const std::filesystem::path& path);

/// Makes `folder` the working directory for everything the program does from
/// here on. A relative path is taken against the current working directory.
/// On Windows this also holds for a folder deeper than MAX_PATH, where the
/// system refuses it as the process's current directory.
[[nodiscard]] std::optional<IoError> enter_folder(const std::filesystem::path& folder);

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_WORKING_FOLDER_H_
