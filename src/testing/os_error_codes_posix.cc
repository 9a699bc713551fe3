/*
 * Answers with errno values; a directory gives EISDIR for reading and writing alike.
 */
#include <cerrno>

#include "testing/os_error_codes.h"

namespace converter::testing {

int missing_file_code() { return ENOENT; }
int directory_read_as_file_code() { return EISDIR; }
int directory_written_as_file_code() { return EISDIR; }

}  // namespace converter::testing
