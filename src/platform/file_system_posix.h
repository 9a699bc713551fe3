#ifndef CONVERTER_PLATFORM_FILE_SYSTEM_POSIX_H_
#define CONVERTER_PLATFORM_FILE_SYSTEM_POSIX_H_

// The POSIX file system with the choices that real_file_system() makes for
// the system at hand made by the caller instead, so that tests reach the
// paths that other file systems take.

#include <memory>

#include "platform/file_system.h"

namespace converter::platform {

struct PosixFileSystemOptions {
  /// Whether the working directory's file system is asked for unnamed spool
  /// files. Without, every spool file is named from the start, as where a
  /// file system refuses unnamed files (vfat, exFAT, some network mounts).
  bool unnamed_spool_files = true;
};

/// A POSIX file system of its own; real_file_system() has the defaults.
std::unique_ptr<FileSystem> make_posix_file_system(PosixFileSystemOptions options);

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_FILE_SYSTEM_POSIX_H_
