/*
 * Starts this test program a second time with a test filter and extra environment variables, and
 * ends it when the ChildTest goes away. start() fills info_, which wait() and the destructor then
 * use, so wait() needs a successful start() first.
 */
#include "testing/child_test_win32.h"

namespace converter::testing {

std::wstring environment_variable(const wchar_t* name) {
  // Without a buffer the call returns the size including the terminator, the second call the
  // length without it: 4 and then 3 for "abc".
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

ChildTest::~ChildTest() {
  // info_ is all zero until a child has started.
  if (info_.hProcess == nullptr) return;
  ::TerminateProcess(info_.hProcess, kKilledExitCode);
  ::WaitForSingleObject(info_.hProcess, 30'000);
  ::CloseHandle(info_.hThread);
  ::CloseHandle(info_.hProcess);
}

DWORD ChildTest::start(const std::wstring& filter,
                       const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
  std::wstring self(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (length == 0 || length >= self.size()) return ::GetLastError();
  self.resize(length);
  std::wstring command = L"\"" + self + L"\" --gtest_filter=" + filter;
  // The child inherits the variables; this process drops them right after the start.
  for (const auto& [name, value] : variables)
    ::SetEnvironmentVariableW(name.c_str(), value.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // CreateProcessW may write to the command line, so it gets the mutable buffer.
  const BOOL started = ::CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &info_);
  // Read before the variables are dropped, since those calls may change the last error.
  const DWORD error = started ? 0 : ::GetLastError();
  for (const auto& [name, value] : variables) ::SetEnvironmentVariableW(name.c_str(), nullptr);
  return error;
}

bool ChildTest::wait(DWORD milliseconds, DWORD* exit_code) {
  if (::WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0) return false;
  return ::GetExitCodeProcess(info_.hProcess, exit_code) != 0;
}

}  // namespace converter::testing
