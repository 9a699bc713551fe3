#include <windows.h>

namespace converter::formats::datev_lodas {

int missing_file_code() { return ERROR_FILE_NOT_FOUND; }

// CreateFileW refuses to open a directory as a file with access denied.
int directory_read_as_file_code() { return ERROR_ACCESS_DENIED; }

}  // namespace converter::formats::datev_lodas
