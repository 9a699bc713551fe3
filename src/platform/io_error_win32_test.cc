/*
 * Checks the code, kind and wording of a Windows file-not-found error; only the system text
 * differs between Windows and Wine.
 */
#include "platform/io_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "testing/wine_win32.h"

namespace converter::platform {
namespace {

TEST(IoErrorTest, OsErrorMessageAndDebug) {
  const IoError error = IoError::from_os(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(error.is_os());
  EXPECT_EQ(error.os_code(), 2);
  EXPECT_EQ(error.kind_name(), "NotFound");
  // The text of an English Windows, or Wine's.
  const std::string text =
      testing::under_wine() ? "File not found." : "The system cannot find the file specified.";
  // The period belongs to the system text, so it stands before the bracket: "File not found. (os
  // error 2)".
  EXPECT_EQ(error.message(), text + " (os error 2)");
  EXPECT_EQ(error.debug(), "Os { code: 2, kind: NotFound, message: \"" + text + "\" }");
}

}  // namespace
}  // namespace converter::platform
