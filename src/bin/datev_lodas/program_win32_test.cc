// The program itself, started as a clerk starts it, while another program
// holds one of its summary files.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/held_file_win32.h"
#include "platform/io_error.h"
#include "testing/held_files_win32.h"
#include "testing/temp_dir.h"
#include "testing/three_groups.h"

namespace {

namespace fs = std::filesystem;
using converter::testing::group_input;
using converter::testing::group_summary_name;
using converter::testing::kOldSummary;
using converter::testing::read_bytes;

/// The program, built beside this test program.
fs::path program() {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return fs::path(self).parent_path() / L"orvik_converter_datev_lodas.exe";
}

struct Finished {
  DWORD exit_code = 0;
  std::string standard_error;
};

/// Runs the program in `dir` with standard output and error going to files
/// there, and the given test variables set.
Finished run_program(const fs::path& dir, const wchar_t* held_file_wait) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto open_output = [&](const wchar_t* name) {
    return ::CreateFileW((dir / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                         CREATE_ALWAYS, 0, nullptr);
  };
  const HANDLE out = open_output(L"out.log");
  const HANDLE err = open_output(L"err.log");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out;
  startup.hStdError = err;
  // The child inherits this process's variables; they are dropped right after the start.
  ::SetEnvironmentVariableW(L"ORVIK_CONVERTER_PAUSE_MS", L"0");
  ::SetEnvironmentVariableW(L"ORVIK_CONVERTER_HELD_FILE_WAIT_MS", held_file_wait);
  std::wstring command = L"\"" + program().native() + L"\"";
  PROCESS_INFORMATION info{};
  const BOOL started = ::CreateProcessW(program().c_str(), command.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, dir.c_str(), &startup, &info);
  const DWORD start_error = ::GetLastError();
  ::SetEnvironmentVariableW(L"ORVIK_CONVERTER_PAUSE_MS", nullptr);
  ::SetEnvironmentVariableW(L"ORVIK_CONVERTER_HELD_FILE_WAIT_MS", nullptr);
  ::CloseHandle(out);
  ::CloseHandle(err);
  Finished finished;
  if (!started) {
    ADD_FAILURE() << "cannot start " << program().string() << ": " << start_error;
    return finished;
  }
  // Generous: Wine starts a process slowly on a loaded machine.
  EXPECT_EQ(::WaitForSingleObject(info.hProcess, 120'000), WAIT_OBJECT_0);
  ::GetExitCodeProcess(info.hProcess, &finished.exit_code);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  finished.standard_error = read_bytes(dir / L"err.log");
  return finished;
}

class HeldSummaryProgramTest : public ::testing::Test {
 protected:
  HeldSummaryProgramTest() {
    // Listed, read and so written in the order of their numbers.
    converter::testing::write_three_groups(dir_);
  }

  fs::path at(const std::string& name) const { return dir_.path() / name; }

  converter::testing::TempDir dir_;
};

TEST_F(HeldSummaryProgramTest, ASummaryThatAScannerHoldsForAMomentIsWritten) {
  // Held from before the start: longer than the program takes to reach it,
  // and shorter than the full wait.
  converter::testing::FileHolder scanner(at(group_summary_name('2')), GENERIC_READ,
                                         converter::testing::kShareAllButDelete,
                                         std::chrono::milliseconds(2500));
  ASSERT_TRUE(scanner.holding());
  const Finished finished = run_program(dir_.path(), nullptr);
  EXPECT_EQ(finished.exit_code, 0u);
  EXPECT_EQ(finished.standard_error, "");
  for (char n : {'1', '2', '3'})
    EXPECT_EQ(read_bytes(at(group_summary_name(n))), group_input(n)) << n;
  EXPECT_EQ(converter::testing::tmp_files(dir_.path()), std::vector<std::string>{});
}

TEST_F(HeldSummaryProgramTest, ASummaryOpenInExcelStopsTheRunWithTheUsualReport) {
  converter::testing::FileHolder excel(at(group_summary_name('2')), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ, std::chrono::minutes(10));
  ASSERT_TRUE(excel.holding());
  const Finished finished = run_program(dir_.path(), L"300");
  EXPECT_EQ(finished.exit_code, 1u);
  EXPECT_EQ(finished.standard_error,
            "Error: IoError occurred\n\nCaused by:\n    " +
                converter::platform::IoError::from_os(ERROR_SHARING_VIOLATION).message() + "\n");
  // The log ends with the summary that failed, without its "Wrote" line.
  const std::string log = read_bytes(at("log.txt"));
  const std::string writing = "Writing to file " + group_summary_name('2') + "\n";
  ASSERT_NE(log.find(writing), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("    File already exists, overwriting it\n")) << log;
  EXPECT_EQ(log.find("Writing to file " + group_summary_name('3')), std::string::npos) << log;
  // Written before it; not written from it on.
  EXPECT_EQ(read_bytes(at(group_summary_name('1'))), group_input('1'));
  EXPECT_EQ(read_bytes(at(group_summary_name('2'))), kOldSummary);
  EXPECT_EQ(read_bytes(at(group_summary_name('3'))), kOldSummary);
  EXPECT_EQ(converter::testing::tmp_files(dir_.path()), std::vector<std::string>{});
}

}  // namespace
