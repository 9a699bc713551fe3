#include "platform/io_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/os_error.h"

namespace converter::platform {
namespace {

// The system text depends on the Windows version and language, so the test
// takes it from the system and checks how the error places it.
TEST(IoErrorTest, OsErrorMessageAndDebug) {
  const IoError error = IoError::from_os(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(error.is_os());
  EXPECT_EQ(error.os_code(), 2);
  EXPECT_EQ(error.kind_name(), "NotFound");

  const std::string text = os_error_text(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.rfind("Unknown error", 0), std::string::npos) << text;
  // Neither a line break nor a character that the debug form would escape.
  ASSERT_EQ(text.find_first_of("\r\n\"\\"), std::string::npos) << text;
  EXPECT_EQ(error.message(), text + " (os error 2)");
  EXPECT_EQ(error.debug(), "Os { code: 2, kind: NotFound, message: \"" + text + "\" }");
}

}  // namespace
}  // namespace converter::platform
