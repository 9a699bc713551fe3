#ifndef CONVERTER_TESTS_E2E_RUN_PROGRAM_H_
#define CONVERTER_TESTS_E2E_RUN_PROGRAM_H_

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace converter::e2e {

struct RunOptions {
  std::filesystem::path working_directory = {};
  std::vector<std::string> arguments = {};
  /// Variables set for the child on top of the inherited environment, and
  /// variables removed from it.
  std::map<std::string, std::string> environment = {};
  std::vector<std::string> unset_environment = {};
  bool close_stdout = false;
  bool close_stderr = false;
  /// Runs the program as an unprivileged user where the tests run as root, so
  /// that permission bits take effect.
  bool unprivileged = false;
};

struct RunResult {
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string standard_output;
  std::string standard_error;
};

/// Runs the converter under test (its path comes from the build) and collects
/// what it writes and its exit status.
RunResult run_converter(const RunOptions& options);

/// The path of the converter under test.
std::filesystem::path converter_path();

/// The command line that starts the converter under test: its path, preceded
/// by the program named in ORVIK_CONVERTER_LAUNCHER if that is set (such as
/// "wine" for a Windows build tested on Linux).
std::vector<std::string> converter_command();

/// Whether the converter under test is a Windows program. Tests of behaviour
/// that only POSIX systems have skip themselves then, and expectations that
/// carry system texts take the Windows ones.
bool converter_is_windows_program();

/// Whether the converter under test runs under Wine, whose system texts differ
/// from those of Windows.
bool converter_runs_under_wine();

}  // namespace converter::e2e

#endif  // CONVERTER_TESTS_E2E_RUN_PROGRAM_H_
