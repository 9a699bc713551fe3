/*
 * Checks what IoError does without any system text, so the same expectations serve POSIX and
 * Windows: the fixed write-zero kind, and equality over code and kind together.
 */
#include "platform/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace converter::platform {
namespace {

TEST(IoErrorTest, FixedKinds) {
  const IoError write_zero = IoError::write_zero();
  // write_zero() stores code 0, so is_os() has to go by the kind.
  EXPECT_FALSE(write_zero.is_os());
  EXPECT_EQ(write_zero.fixed(), IoError::Fixed::kWriteZero);
  EXPECT_EQ(write_zero.message(), "failed to write whole buffer");
  EXPECT_EQ(write_zero.kind_name(), "WriteZero");
  EXPECT_EQ(write_zero.debug(),
            R"(Custom { kind: WriteZero, message: "failed to write whole buffer" })");
}

TEST(IoErrorTest, Equality) {
  EXPECT_EQ(IoError::from_os(ENOENT), IoError::from_os(ENOENT));
  EXPECT_NE(IoError::from_os(ENOENT), IoError::from_os(EACCES));
  // A fixed kind never equals an OS error, not even with code 0.
  EXPECT_NE(IoError::write_zero(), IoError::from_os(0));
}

}  // namespace
}  // namespace converter::platform
