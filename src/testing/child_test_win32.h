#ifndef CONVERTER_TESTING_CHILD_TEST_WIN32_H_
#define CONVERTER_TESTING_CHILD_TEST_WIN32_H_

// Windows tests of what a process does on its way out (killed, ended by a
// console event) run part of themselves in a second process: this test
// program, started again with a filter that picks one child test.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace converter::testing {

/// The value of the environment variable `name`; empty when it is not set.
std::wstring environment_variable(const wchar_t* name);

/// This test program started again to run the tests that `filter` picks, with
/// `variables` set for it alone. Killed and waited for on every way out of
/// the test that started it.
class ChildTest {
 public:
  /// The exit code that the destructor's TerminateProcess gives the child.
  static constexpr UINT kKilledExitCode = 86;

  ChildTest() = default;
  ChildTest(const ChildTest&) = delete;
  ChildTest& operator=(const ChildTest&) = delete;
  ~ChildTest();

  /// Starts the child; returns 0, or the system's error code.
  DWORD start(const std::wstring& filter,
              const std::vector<std::pair<std::wstring, std::wstring>>& variables);

  /// Waits at most `milliseconds` for the child to end; true, with its exit
  /// code, once it has.
  bool wait(DWORD milliseconds, DWORD* exit_code);

  HANDLE process() const { return info_.hProcess; }

 private:
  PROCESS_INFORMATION info_{};
};

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_CHILD_TEST_WIN32_H_
