#include <windows.h>

namespace converter::formats::datev_lodas {

// CreateFileW refuses to open a directory as a file with access denied.
int directory_in_place_of_summary_code() { return ERROR_ACCESS_DENIED; }

}  // namespace converter::formats::datev_lodas
