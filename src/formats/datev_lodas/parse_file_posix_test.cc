#include <cerrno>

namespace converter::formats::datev_lodas {

int missing_file_code() { return ENOENT; }

// Reading a directory as a file fails with EISDIR.
int directory_read_as_file_code() { return EISDIR; }

}  // namespace converter::formats::datev_lodas
