/*
 * Supplies the POSIX error that the shared logger tests expect for a directory below a file, and
 * checks that a symbolic link to a directory is accepted, because the status query follows links.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "logging/logger_start.h"
#include "testing/temp_dir.h"

namespace converter::logging {

platform::IoError directory_below_a_file_error() { return platform::IoError::from_os(ENOTDIR); }

namespace {

TEST(PrepareLogDirectoryTest, LinkToADirectoryIsADirectory) {
  converter::testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "existing");
  std::filesystem::create_directory_symlink(dir.path() / "existing", dir.path() / "link");
  EXPECT_FALSE(prepare_log_directory(dir.path() / "link"));
}

}  // namespace
}  // namespace converter::logging
