#include <windows.h>

#include "testing/os_error_codes.h"

namespace converter::testing {

int missing_file_code() { return ERROR_FILE_NOT_FOUND; }
// CreateFileW refuses to open a directory as a file, for reading or writing,
// with access denied.
int directory_read_as_file_code() { return ERROR_ACCESS_DENIED; }
int directory_written_as_file_code() { return ERROR_ACCESS_DENIED; }

}  // namespace converter::testing
