#include "platform/console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "bin/datev_lodas/logger_setup.h"
#include "logging/file_logger.h"
#include "logging/log.h"
#include "platform/console_win32.h"
#include "testing/child_test_win32.h"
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

// The child process of the next test: a logger that writes log.txt in the
// named directory, and, in mode "held", a thread stuck in a console write
// while it holds the logger. Then what Ctrl+C runs.
constexpr wchar_t kCloseChildDirVariable[] = L"ORVIK_TEST_CONSOLE_CLOSE_DIR";
constexpr wchar_t kCloseChildModeVariable[] = L"ORVIK_TEST_CONSOLE_CLOSE_MODE";

/// Console lines that contain "stuck" never come back from the write.
class StuckConsole final : public logging::ConsoleWriter {
 public:
  void write_stdout(std::string_view bytes) override {
    if (bytes.find("stuck") == std::string_view::npos) return;
    std::unique_lock lock(mutex_);
    stuck_ = true;
    changed_.notify_all();
    changed_.wait(lock, [] { return false; });
  }
  void write_stderr(std::string_view) override {}
  void flush_stdout() override {}

  void wait_until_stuck() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stuck_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stuck_ = false;
};

TEST(ConsoleCloseChildTest, EndsOnAConsoleEvent) {
  const std::wstring dir = converter::testing::environment_variable(kCloseChildDirVariable);
  if (dir.empty()) {
    GTEST_SKIP() << "runs only as the child process of "
                    "ConsoleWin32Test.ConsoleEventEndsTheProcessWhateverItsThreadsHold";
  }
  const bool held = converter::testing::environment_variable(kCloseChildModeVariable) == L"held";
  // Both live until the process ends, as the program's logger does.
  auto* console = new StuckConsole;
  logging::FileLogger::Options options;
  options.file_path = std::filesystem::path(dir) / "log.txt";
  options.format = converter::log::custom_format_simple;
  options.console = console;
  auto* logger = new logging::FileLogger(options);
  ASSERT_TRUE(logging::set_logger(logger));
  logging::set_max_level(logging::Level::kInfo);
  LOG_INFO("test", "shown before the event");
  if (held) {
    std::thread([] { LOG_INFO("test", "stuck in the console"); }).detach();
    console->wait_until_stuck();
  }
  on_console_close(&converter::log::flush_log_before_exit);
  end_process_on_console_event();
}

// Ctrl+C or a closed window ends the process within a bound, also while
// another thread holds the logger in a console write that does not return;
// where nothing holds it, log.txt has every line shown.
TEST(ConsoleWin32Test, ConsoleEventEndsTheProcessWhateverItsThreadsHold) {
  for (const wchar_t* mode : {L"free", L"held"}) {
    SCOPED_TRACE(mode == std::wstring(L"held") ? "logger held" : "logger free");
    converter::testing::TempDir dir;
    converter::testing::ChildTest child;
    ASSERT_EQ(child.start(L"ConsoleCloseChildTest.EndsOnAConsoleEvent",
                          {{kCloseChildDirVariable, dir.path().wstring()},
                           {kCloseChildModeVariable, mode}}),
              0u);
    DWORD code = 0;
    // Generous: a second Wine process on a loaded machine starts slowly.
    ASSERT_TRUE(child.wait(90'000, &code)) << "the child did not end within 90 s";
    EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    const std::string log = converter::testing::read_bytes(dir.path() / "log.txt");
    if (mode == std::wstring(L"free")) {
      EXPECT_NE(log.find(" shown before the event\n"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace converter::platform
