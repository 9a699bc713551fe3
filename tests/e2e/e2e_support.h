#ifndef CONVERTER_TESTS_E2E_E2E_SUPPORT_H_
#define CONVERTER_TESTS_E2E_E2E_SUPPORT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"
#include "testing/bytes_equal.h"
#include "testing/lodas_file.h"
#include "testing/temp_dir.h"

namespace converter::e2e {

using converter::testing::lodas_file;

/// The first line of every run.
inline const std::string kBanner =
    std::string("Starting orvik DATEV Lodas converter (version ") + CONVERTER_VERSION + ")";

/// A finished run: what it wrote, and the messages of its log lines.
struct RunLog {
  RunResult result;
  /// Each line of standard output without its "YYYY-MM-DD HH:MM:SS " prefix.
  std::vector<std::string> messages;
};

/// Checks that `line` starts with a timestamp "YYYY-MM-DD HH:MM:SS " and returns
/// the message after it.
inline std::string message_of(const std::string& line) {
  const std::string shape = "dddd-dd-dd dd:dd:dd ";
  bool ok = line.size() >= shape.size();
  for (std::size_t i = 0; ok && i < shape.size(); ++i) {
    ok = shape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == shape[i];
  }
  EXPECT_TRUE(ok) << "not a log line: " << line;
  return ok ? line.substr(shape.size()) : line;
}

/// Runs the converter in `dir` and splits its standard output into messages.
/// Every line must end in LF alone.
inline RunLog run_in(const std::filesystem::path& dir, RunOptions options = {}) {
  options.working_directory = dir;
  RunLog run{run_converter(options), {}};
  const std::string& out = run.result.standard_output;
  EXPECT_TRUE(out.empty() || out.back() == '\n') << "standard output ends without LF";
  EXPECT_EQ(out.find('\r'), std::string::npos) << "a CR in the log lines";
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    run.messages.push_back(message_of(out.substr(start, end - start)));
    start = end + 1;
  }
  return run;
}

/// The messages that start with `prefix`, in order.
inline std::vector<std::string> with_prefix(const std::vector<std::string>& messages,
                                            const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& m : messages) {
    if (m.rfind(prefix, 0) == 0) found.push_back(m);
  }
  return found;
}

inline std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

/// The cause in the error report when a summary file's name is taken by a
/// directory: POSIX refuses with EISDIR, Windows denies access (and Wine words
/// the denial differently from Windows).
inline std::string directory_in_the_way_cause() {
  if (!converter_is_windows_program()) return "Is a directory (os error 21)";
  return converter_runs_under_wine() ? "Access denied. (os error 5)"
                                     : "Access is denied. (os error 5)";
}

/// A path relative to the working directory as the program shows it.
inline std::string shown(std::string path) {
  if (converter_is_windows_program()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

inline std::string header_of(const std::string& lodas) {
  return lodas.substr(0, lodas.find("[Bewegungsdaten]\r\n"));
}

inline std::string data_of(const std::string& lodas) {
  return lodas.substr(lodas.find("[Bewegungsdaten]\r\n") + 18);
}

/// Every regular file below `dir` with its bytes; links are not followed.
/// For folders of small files: compare large ones with EXPECT_BYTES_EQ.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    if (item.is_symlink() || !item.is_regular_file()) continue;
    files[std::filesystem::relative(item.path(), dir).string()] = testing::read_bytes(item.path());
  }
  return files;
}

}  // namespace converter::e2e

#endif  // CONVERTER_TESTS_E2E_E2E_SUPPORT_H_
