#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "logging/logger_start.h"
#include "testing/temp_dir.h"

namespace converter::logging {

// std::filesystem::create_directories finds the regular file on the way and
// reports the C++ library's generic ENOTDIR, which becomes the Windows code for
// an invalid directory name.
platform::IoError directory_below_a_file_error() {
  return platform::IoError::from_os(ERROR_DIRECTORY);
}

namespace {

TEST(PrepareLogDirectoryTest, LinkToADirectoryIsADirectory) {
  converter::testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "existing");
  std::error_code error;
  std::filesystem::create_directory_symlink(dir.path() / "existing", dir.path() / "link", error);
  if (error) {
    // Windows grants links only with a privilege or in developer mode, and
    // neither the MinGW C++ library nor Wine need offer them at all.
    GTEST_SKIP() << "cannot create a directory link here: " << error.message();
  }
  EXPECT_FALSE(prepare_log_directory(dir.path() / "link"));
}

}  // namespace
}  // namespace converter::logging
