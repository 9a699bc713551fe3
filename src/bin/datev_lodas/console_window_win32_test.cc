// The program started as by a double-click: alone on a console of its own. A
// failed run keeps the window open until Enter is pressed; every other start
// ends at once.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace {

using converter::testing::TempDir;

// The program is built next to the test binary.
std::filesystem::path program_path() {
  std::wstring self(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(length);
  return std::filesystem::path(self).parent_path() / L"orvik_converter_datev_lodas.exe";
}

// Sets an environment variable that the child inherits, for the object's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    ::SetEnvironmentVariableW(name_, value.c_str());
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_, nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const wchar_t* name_;
};

class Program {
 public:
  /// Starts the program in `dir` on a new console; with `redirected`, its
  /// standard streams go to the null device instead.
  Program(const std::filesystem::path& dir, bool redirected, int pause_ms) {
    ScopedEnv pause(L"ORVIK_CONVERTER_PAUSE_MS", std::to_wstring(pause_ms));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE null_device = INVALID_HANDLE_VALUE;
    if (redirected) {
      SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
      null_device =
          ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherit, OPEN_EXISTING, 0, nullptr);
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = startup.hStdOutput = startup.hStdError = null_device;
    }
    const std::wstring program = program_path().native();
    std::wstring command = L"\"" + program + L"\"";
    started_ = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, redirected,
                                CREATE_NEW_CONSOLE, nullptr, dir.c_str(), &startup, &process_) != 0;
    if (null_device != INVALID_HANDLE_VALUE) ::CloseHandle(null_device);
  }
  ~Program() {
    if (!started_) return;
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_.hProcess, 99);
    }
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return started_; }
  DWORD id() const { return process_.dwProcessId; }

  /// Whether the program ended within `ms` milliseconds.
  bool ends_within(DWORD ms) const { return ::WaitForSingleObject(process_.hProcess, ms) == 0; }

  DWORD exit_code() const {
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

class ConsoleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(program_path())) GTEST_SKIP() << "the program is not built";
    dir_.write("a.csv", "BeraterNr=1\r\nMandantenNr=2\r\n[Bewegungsdaten]\r\ndata\r\n");
  }
  /// The summary's name taken by a folder: the run fails when it writes it.
  void make_run_fail() const {
    std::filesystem::create_directory(dir_.path() / "Zusammenfassung_1_2.csv");
  }

  TempDir dir_;
};

TEST_F(ConsoleWindowTest, FailedRunAloneOnItsConsoleWaitsUntilTheTimeout) {
  make_run_fail();
  Program program(dir_.path(), /*redirected=*/false, 60 * 1000);
  ASSERT_TRUE(program.started()) << ::GetLastError();
  // Still open well after a run of this size has ended.
  EXPECT_FALSE(program.ends_within(5000));

  Program short_pause(dir_.path(), /*redirected=*/false, 500);
  ASSERT_TRUE(short_pause.started()) << ::GetLastError();
  ASSERT_TRUE(short_pause.ends_within(60 * 1000));
  EXPECT_EQ(short_pause.exit_code(), 1u);
}

TEST_F(ConsoleWindowTest, FailedRunEndsWhenEnterIsPressed) {
  make_run_fail();
  Program program(dir_.path(), /*redirected=*/false, 10 * 60 * 1000);
  ASSERT_TRUE(program.started()) << ::GetLastError();
  ASSERT_FALSE(program.ends_within(3000));

  // Type Enter into the program's console.
  ::FreeConsole();
  ASSERT_TRUE(::AttachConsole(program.id())) << ::GetLastError();
  HANDLE input =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  INPUT_RECORD keys[2]{};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    keys[i].Event.KeyEvent.bKeyDown = i == 0;
    keys[i].Event.KeyEvent.wRepeatCount = 1;
    keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  const bool typed =
      input != INVALID_HANDLE_VALUE && ::WriteConsoleInputW(input, keys, 2, &written);
  if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
  ::FreeConsole();
  ASSERT_TRUE(typed) << ::GetLastError();

  ASSERT_TRUE(program.ends_within(60 * 1000));
  EXPECT_EQ(program.exit_code(), 1u);
}

TEST_F(ConsoleWindowTest, RedirectedOrSuccessfulRunsEndAtOnce) {
  {
    Program succeeding(dir_.path(), /*redirected=*/false, 10 * 60 * 1000);
    ASSERT_TRUE(succeeding.started()) << ::GetLastError();
    ASSERT_TRUE(succeeding.ends_within(60 * 1000));
    EXPECT_EQ(succeeding.exit_code(), 0u);
  }
  make_run_fail();
  Program redirected(dir_.path(), /*redirected=*/true, 10 * 60 * 1000);
  ASSERT_TRUE(redirected.started()) << ::GetLastError();
  ASSERT_TRUE(redirected.ends_within(60 * 1000));
  EXPECT_EQ(redirected.exit_code(), 1u);
}

}  // namespace
