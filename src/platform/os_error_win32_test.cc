/*
 * Checks os_error_text, os_error_kind_name, last_os_error and IoError::from_os against real system
 * codes. The message texts are literals, one set for Windows and one for Wine, chosen at run time,
 * so the first test needs a system whose messages are English. The kind table does not depend on
 * the system's language. The last test provokes a real failure and compares last_os_error with
 * GetLastError.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/io_error.h"
#include "testing/wine_win32.h"

namespace converter::platform {
namespace {

TEST(OsErrorWin32Test, TextIsTheSystemsWithoutItsLineBreak) {
  // The texts of an English Windows and of Wine; the period stays where the
  // system puts one, only the line break goes.
  const struct {
    DWORD code;
    std::string windows;
    std::string wine;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.", "File not found."},
      {ERROR_ACCESS_DENIED, "Access is denied.", "Access denied."},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.", "Path not found."},
      {ERROR_DISK_FULL, "There is not enough space on the disk.", "Disk full."},
  };
  for (const auto& c : cases) {
    const std::string& expected = testing::under_wine() ? c.wine : c.windows;
    EXPECT_EQ(os_error_text(static_cast<int>(c.code)), expected) << c.code;
    // IoError appends the code in decimal, so ERROR_FILE_NOT_FOUND ends in " (os error 2)".
    EXPECT_EQ(IoError::from_os(static_cast<int>(c.code)).message(),
              expected + " (os error " + std::to_string(c.code) + ")");
  }
}

TEST(OsErrorWin32Test, CodesWithoutTextGetAPlaceholder) {
  // The placeholder shows the code in decimal: 0x3FFFFFFF is 1073741823.
  EXPECT_EQ(os_error_text(0x3FFFFFFF), "Unknown error 1073741823");
}

TEST(OsErrorWin32Test, KindNamesOfWindowsCodes) {
  const struct {
    DWORD code;
    std::string_view kind;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "NotFound"},
      {ERROR_PATH_NOT_FOUND, "NotFound"},
      {ERROR_ACCESS_DENIED, "PermissionDenied"},
      {ERROR_ALREADY_EXISTS, "AlreadyExists"},
      {ERROR_FILE_EXISTS, "AlreadyExists"},
      {ERROR_DIRECTORY, "NotADirectory"},
      {ERROR_DIR_NOT_EMPTY, "DirectoryNotEmpty"},
      {ERROR_DISK_FULL, "StorageFull"},
      {ERROR_HANDLE_DISK_FULL, "StorageFull"},
      {ERROR_WRITE_PROTECT, "ReadOnlyFilesystem"},
      {ERROR_INVALID_NAME, "InvalidFilename"},
      {ERROR_FILENAME_EXCED_RANGE, "InvalidFilename"},
      {ERROR_SHARING_VIOLATION, "ResourceBusy"},
      {ERROR_INVALID_PARAMETER, "InvalidInput"},
      {ERROR_NOT_ENOUGH_MEMORY, "OutOfMemory"},
      {ERROR_BROKEN_PIPE, "BrokenPipe"},
      {ERROR_NO_DATA, "BrokenPipe"},
      {ERROR_NOT_SAME_DEVICE, "CrossesDevices"},
      {ERROR_TOO_MANY_OPEN_FILES, "Uncategorized"},
      {ERROR_INVALID_HANDLE, "Uncategorized"},
      {0, "Uncategorized"},
  };
  for (const auto& c : cases) {
    // Codes without a kind of their own, 0 among them, must give "Uncategorized" and not an empty
    // name.
    EXPECT_EQ(os_error_kind_name(static_cast<int>(c.code)), c.kind) << "code " << c.code;
  }
  // rfind with position 0 can match only at the start, so 0 means the text begins with this
  // prefix. The prefix stops at the message, whose wording differs between Windows and Wine.
  EXPECT_EQ(IoError::from_os(ERROR_ACCESS_DENIED)
                .debug()
                .rfind("Os { code: 5, kind: PermissionDenied, message: \"", 0),
            0u);
}

TEST(OsErrorWin32Test, LastOsErrorReadsGetLastError) {
  const HANDLE file = ::CreateFileW(L"Z:\\no-such-dir-of-os-error-test\\x", GENERIC_READ, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  // An open that succeeded would leave no failure to read, so the test stops here instead of
  // comparing a meaningless code.
  ASSERT_EQ(file, INVALID_HANDLE_VALUE);
  // Compared with GetLastError and not with a constant, because the code depends on whether drive
  // Z: exists.
  const DWORD expected = ::GetLastError();
  EXPECT_EQ(last_os_error(), static_cast<int>(expected));
  ::SetLastError(ERROR_SHARING_VIOLATION);
  // A second value, set by hand, shows that the thread's current error is read on each call.
  EXPECT_EQ(last_os_error(), ERROR_SHARING_VIOLATION);
}

}  // namespace
}  // namespace converter::platform
