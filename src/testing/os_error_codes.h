#ifndef CONVERTER_TESTING_OS_ERROR_CODES_H_
#define CONVERTER_TESTING_OS_ERROR_CODES_H_

namespace converter::testing {

// The operating system's own error codes for the failures that tests provoke
// through the real file system, so that one test serves POSIX and Windows.

/// Opening a file that does not exist.
int missing_file_code();

/// Opening a directory to read it as a file.
int directory_read_as_file_code();

/// Opening a directory to write it as a file (a folder in the way of a
/// summary file or of log.txt).
int directory_written_as_file_code();

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_OS_ERROR_CODES_H_
