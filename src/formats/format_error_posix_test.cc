/*
 * Pins the whole debug form of an operating system error, with the number and message the system
 * itself gives for ENOENT.
 */
#include "formats/format_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace converter::formats {
namespace {

TEST(FormatErrorTest, IoErrorOsDebugCarriesTheSystemText) {
  const FormatError error = FormatError::io_error(platform::IoError::from_os(ENOENT));
  EXPECT_EQ(error.message(), "IoError occurred");
  EXPECT_EQ(error.debug(),
            R"(IoError(Os { code: 2, kind: NotFound, message: "No such file or directory" }))");
}

}  // namespace
}  // namespace converter::formats
