/*
 * Checks that an ENOENT error carries its code, kind and C library text into message() and
 * debug(); the expected strings rely on ENOENT being 2.
 */
#include "platform/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace converter::platform {
namespace {

TEST(IoErrorTest, OsErrorMessageAndDebug) {
  const IoError error = IoError::from_os(ENOENT);
  EXPECT_TRUE(error.is_os());
  EXPECT_EQ(error.os_code(), ENOENT);
  EXPECT_EQ(error.message(), "No such file or directory (os error 2)");
  EXPECT_EQ(error.kind_name(), "NotFound");
  EXPECT_EQ(error.debug(),
            R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
}

}  // namespace
}  // namespace converter::platform
