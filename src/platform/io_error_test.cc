#include "platform/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "platform/os_error.h"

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

TEST(IoErrorTest, FixedKinds) {
  const IoError write_zero = IoError::write_zero();
  EXPECT_FALSE(write_zero.is_os());
  EXPECT_EQ(write_zero.fixed(), IoError::Fixed::kWriteZero);
  EXPECT_EQ(write_zero.message(), "failed to write whole buffer");
  EXPECT_EQ(write_zero.kind_name(), "WriteZero");
  EXPECT_EQ(write_zero.debug(),
            R"(Custom { kind: WriteZero, message: "failed to write whole buffer" })");

  const IoError too_large = IoError::file_too_large();
  EXPECT_FALSE(too_large.is_os());
  EXPECT_EQ(too_large.message(), "file too large to read into memory");
  EXPECT_EQ(too_large.kind_name(), "FileTooLarge");
  EXPECT_EQ(too_large.debug(),
            R"(Custom { kind: FileTooLarge, message: "file too large to read into memory" })");
}

TEST(IoErrorTest, Equality) {
  EXPECT_EQ(IoError::from_os(ENOENT), IoError::from_os(ENOENT));
  EXPECT_NE(IoError::from_os(ENOENT), IoError::from_os(EACCES));
  // A fixed kind never equals an OS error, not even with code 0.
  EXPECT_NE(IoError::write_zero(), IoError::from_os(0));
  EXPECT_NE(IoError::write_zero(), IoError::file_too_large());
}

TEST(OsErrorTest, KindNames) {
  const struct {
    int code;
    std::string_view kind;
  } cases[] = {
      {ENOENT, "NotFound"},      {EACCES, "PermissionDenied"},  {EPERM, "PermissionDenied"},
      {EEXIST, "AlreadyExists"}, {EISDIR, "IsADirectory"},      {ENOTDIR, "NotADirectory"},
      {ENOSPC, "StorageFull"},   {EROFS, "ReadOnlyFilesystem"}, {ENAMETOOLONG, "InvalidFilename"},
      {EINTR, "Interrupted"},    {EINVAL, "InvalidInput"},      {ENOMEM, "OutOfMemory"},
      {EPIPE, "BrokenPipe"},     {EAGAIN, "WouldBlock"},        {ELOOP, "FilesystemLoop"},
      {EBUSY, "ResourceBusy"},   {EFBIG, "FileTooLarge"},       {ENOTEMPTY, "DirectoryNotEmpty"},
      {EXDEV, "CrossesDevices"}, {EMFILE, "Uncategorized"},     {ENFILE, "Uncategorized"},
      {EBADF, "Uncategorized"},  {0, "Uncategorized"},          {-1, "Uncategorized"},
      {99999, "Uncategorized"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os_error_kind_name(c.code), c.kind) << "code " << c.code;
    EXPECT_EQ(IoError::from_os(c.code).kind_name(), c.kind) << "code " << c.code;
  }
}

TEST(OsErrorTest, TextHasNoTrailingBreakOrPeriod) {
  for (int code : {EPERM, ENOENT, EACCES, ENOSPC, 99999}) {
    const std::string text = os_error_text(code);
    ASSERT_FALSE(text.empty()) << "code " << code;
    EXPECT_NE(text.back(), '\n') << "code " << code;
    EXPECT_NE(text.back(), '.') << "code " << code;
  }
}

TEST(OsErrorTest, LastOsErrorReadsErrno) {
  std::FILE* file = std::fopen("/nonexistent-dir-of-io-error-test/x", "rb");
  ASSERT_EQ(file, nullptr);
  EXPECT_EQ(last_os_error(), ENOENT);
}

}  // namespace
}  // namespace converter::platform
