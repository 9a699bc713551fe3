#include <windows.h>

#include "platform/io_error.h"

namespace converter::logging {

// CreateFileW refuses to open a directory as a file with access denied.
platform::IoError directory_in_place_of_log_file_error() {
  return platform::IoError::from_os(ERROR_ACCESS_DENIED);
}

}  // namespace converter::logging
