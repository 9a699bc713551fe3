#include <cerrno>

#include "platform/io_error.h"

namespace converter::logging {

// Opening a directory for writing fails with EISDIR.
platform::IoError directory_in_place_of_log_file_error() {
  return platform::IoError::from_os(EISDIR);
}

}  // namespace converter::logging
