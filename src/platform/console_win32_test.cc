#include "platform/console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "testing/temp_dir.h"

namespace converter::platform {
namespace {

// Points one standard handle somewhere else for the object's lifetime.
class StdHandleSwap {
 public:
  StdHandleSwap(DWORD which, HANDLE replacement) : which_(which), saved_(::GetStdHandle(which)) {
    ::SetStdHandle(which_, replacement);
  }
  ~StdHandleSwap() { ::SetStdHandle(which_, saved_); }
  StdHandleSwap(const StdHandleSwap&) = delete;
  StdHandleSwap& operator=(const StdHandleSwap&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
};

TEST(ConsoleWin32Test, WritesPassEveryByteUnchanged) {
  // LF stays LF, CR LF stays CR LF, UTF-8 and invalid bytes stay as they are.
  std::string bytes = "line\nnext\r\nM\xC3\xBCller.csv\n\xFF";
  bytes.push_back('\0');
  bytes += std::string(1 << 20, 'x');  // more than one write may take
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    converter::testing::TempDir dir;
    const auto path = dir.path() / "out";
    std::optional<IoError> error;
    {
      HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      {
        StdHandleSwap swap(which, file);
        error = which == STD_OUTPUT_HANDLE ? write_stdout(bytes) : write_stderr(bytes);
        flush_stdout();
      }
      ::CloseHandle(file);
    }
    EXPECT_FALSE(error) << which;
    EXPECT_TRUE(converter::testing::read_bytes(path) == bytes) << which;
  }
}

TEST(ConsoleWin32Test, ClosedStandardStreamsGetTheNullDevice) {
  // A program started without its standard streams has null or invalid handles,
  // or the value of a handle that was closed since.
  HANDLE closed = ::CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(closed, INVALID_HANDLE_VALUE);
  ::CloseHandle(closed);
  for (HANDLE missing : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, closed}) {
    StdHandleSwap in(STD_INPUT_HANDLE, missing);
    StdHandleSwap out(STD_OUTPUT_HANDLE, missing);
    StdHandleSwap err(STD_ERROR_HANDLE, missing);
    if (missing != closed) {
      // Unprepared, a write fails quietly instead of crashing.
      EXPECT_EQ(write_stdout("lost\n"), IoError::from_os(ERROR_INVALID_HANDLE));
      EXPECT_EQ(write_stderr("lost\n"), IoError::from_os(ERROR_INVALID_HANDLE));
    }
    prepare_standard_streams();
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      const HANDLE handle = ::GetStdHandle(which);
      EXPECT_EQ(::GetFileType(handle), static_cast<DWORD>(FILE_TYPE_CHAR)) << which;
    }
    EXPECT_EQ(write_stdout("gone\n"), std::nullopt);
    EXPECT_EQ(write_stderr("gone\n"), std::nullopt);
    flush_stdout();
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      ::CloseHandle(::GetStdHandle(which));
    }
  }
}

TEST(ConsoleWin32Test, OpenStandardStreamsAreLeftAsTheyAre) {
  HANDLE file = ::CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    StdHandleSwap out(STD_OUTPUT_HANDLE, file);
    prepare_standard_streams();
    EXPECT_EQ(::GetStdHandle(STD_OUTPUT_HANDLE), file);
  }
  ::CloseHandle(file);
}

TEST(ConsoleWin32Test, NoPauseWithoutAConsoleOfItsOwn) {
  // The test runs with redirected streams or under a shell: the call returns at once.
  const auto started = std::chrono::steady_clock::now();
  hold_console_window("never shown", std::chrono::minutes(10));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
}

TEST(ConsoleWin32Test, ReaderThatWentAwayIsAnError) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  ::CloseHandle(read_end);
  const std::optional<IoError> error = [&] {
    StdHandleSwap out(STD_OUTPUT_HANDLE, write_end);
    return write_stdout("nobody reads this\n");
  }();
  ::CloseHandle(write_end);
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(*error == IoError::from_os(ERROR_NO_DATA) ||
              *error == IoError::from_os(ERROR_BROKEN_PIPE))
      << error->debug();
}

}  // namespace
}  // namespace converter::platform
