/*
 * Checks how errno values become kind names and texts on POSIX, and that last_os_error() picks up
 * the errno of a real failure. The first two tests walk tables of codes, each failure message
 * naming the code at fault.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/io_error.h"

namespace converter::platform {
namespace {

TEST(OsErrorTest, KindNames) {
  // EMFILE, ENFILE and EBADF are real errors without a closer kind; 0, -1 and 99999 stand for
  // numbers outside the mapping. Both groups have to end as Uncategorized.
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
    // The same answer through IoError shows that from_os() passes the code on unchanged, even 0
    // and negative ones.
    EXPECT_EQ(IoError::from_os(c.code).kind_name(), c.kind) << "code " << c.code;
  }
}

TEST(OsErrorTest, TextIsTheCLibrarysWithoutBreakOrPeriod) {
  const struct {
    int code;
    std::string_view text;
  } cases[] = {
      {EPERM, "Operation not permitted"}, {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},      {ENOSPC, "No space left on device"},
      {EISDIR, "Is a directory"},         {EFBIG, "File too large"},
      {99999, "Unknown error 99999"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error_text(c.code), c.text) << "code " << c.code;
}

TEST(OsErrorTest, LastOsErrorReadsErrno) {
  std::FILE* file = std::fopen("/nonexistent-dir-of-io-error-test/x", "rb");
  // Stops the test if the file opens after all, since errno tells nothing after a success.
  ASSERT_EQ(file, nullptr);
  EXPECT_EQ(last_os_error(), ENOENT);
}

}  // namespace
}  // namespace converter::platform
