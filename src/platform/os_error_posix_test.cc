#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/io_error.h"

namespace converter::platform {
namespace {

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
