#include "platform/os_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/io_error.h"
#include "text/lossy_utf8.h"

namespace converter::platform {
namespace {

/// The system's text as FormatMessageW gives it, CR LF included.
std::string raw_system_text(DWORD code) {
  wchar_t buffer[512];
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       buffer, sizeof buffer / sizeof buffer[0], nullptr);
  return text::lossy_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
}

TEST(OsErrorWin32Test, TextIsTheSystemsWithoutItsLineBreak) {
  for (DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED},
                     DWORD{ERROR_PATH_NOT_FOUND}, DWORD{ERROR_DISK_FULL}}) {
    const std::string raw = raw_system_text(code);
    ASSERT_GE(raw.size(), 2u) << code;
    ASSERT_EQ(raw.substr(raw.size() - 2), "\r\n") << code;
    const std::string text = os_error_text(static_cast<int>(code));
    // The period stays where Windows puts one; only the line break goes.
    EXPECT_EQ(text, raw.substr(0, raw.size() - 2)) << code;
    EXPECT_EQ(IoError::from_os(static_cast<int>(code)).message(),
              text + " (os error " + std::to_string(code) + ")");
  }
}

TEST(OsErrorWin32Test, CodesWithoutTextGetAPlaceholder) {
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
    EXPECT_EQ(os_error_kind_name(static_cast<int>(c.code)), c.kind) << "code " << c.code;
  }
  EXPECT_EQ(IoError::from_os(ERROR_ACCESS_DENIED)
                .debug()
                .rfind("Os { code: 5, kind: PermissionDenied, message: \"", 0),
            0u);
}

TEST(OsErrorWin32Test, LastOsErrorReadsGetLastError) {
  const HANDLE file = ::CreateFileW(L"Z:\\no-such-dir-of-os-error-test\\x", GENERIC_READ, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_EQ(file, INVALID_HANDLE_VALUE);
  const DWORD expected = ::GetLastError();
  EXPECT_EQ(last_os_error(), static_cast<int>(expected));
  ::SetLastError(ERROR_SHARING_VIOLATION);
  EXPECT_EQ(last_os_error(), ERROR_SHARING_VIOLATION);
}

}  // namespace
}  // namespace converter::platform
