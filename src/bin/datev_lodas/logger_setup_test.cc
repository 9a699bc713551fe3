/*
 * Checks the line format directly and the installed logger through one full run in a child
 * process. The format test calls the formatter on fixed times and compares whole strings. The run
 * logs into a temporary working directory, reads log.txt back, cuts it into lines and matches each
 * against a timestamp shape, since the real times are unknown. Its failures are collected as texts
 * and become the child's exit status, which the parent test expects to be 0.
 */
#include "bin/datev_lodas/logger_setup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace converter::log {
namespace {

using converter::testing::read_bytes;
using platform::LocalTime;

TEST(CustomFormatSimpleTest, TimestampSpaceAndMessageWithoutTerminator) {
  struct Case {
    LocalTime time;
    std::string message;
    std::string expected;
  };
  const Case cases[] = {
      {{2024, 3, 5, 9, 4, 1}, "msg", "2024-03-05 09:04:01 msg"},
      {{2024, 3, 5, 14, 7, 9}, "", "2024-03-05 14:07:09 "},
      {{2023, 12, 31, 23, 59, 59}, "end", "2023-12-31 23:59:59 end"},
      {{2024, 1, 1, 0, 0, 0}, "midnight", "2024-01-01 00:00:00 midnight"},
      {{987, 1, 2, 3, 4, 5}, "early", "0987-01-02 03:04:05 early"},
      // Bytes pass unchanged: UTF-8, line breaks, bytes that are not UTF-8.
      {{2024, 3, 5, 9, 4, 1},
       "Gr\xC3\xBC\xC3\x9F"
       "e\r\n    zweite\n\xFF",
       "2024-03-05 09:04:01 Gr\xC3\xBC\xC3\x9F"
       "e\r\n    zweite\n\xFF"},
  };
  for (const Case& c : cases) {
    // The prefix proves that the formatter appends and leaves what the sink already held.
    std::string sink = "kept|";
    custom_format_simple(sink, c.time, logging::Record{logging::Level::kInfo, "t", c.message});
    EXPECT_EQ(sink, "kept|" + c.expected);
  }
}

// A line as written: 19 characters of timestamp, a space, `message`, LF.
bool is_line(std::string_view line, std::string_view message) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd ";
  // Checking the length first keeps every index below in range: for "last" the line must have 20 +
  // 4 + 1 = 25 bytes.
  if (line.size() != kShape.size() + message.size() + 1 || line.back() != '\n') return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  return line.substr(kShape.size(), message.size()) == message;
}

// Each piece keeps its LF, and a last piece without one is still returned: "a\nb" gives "a\n" and
// "b". The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto size = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

// Counts calls of counted(), so that a log statement below the level can be shown not to evaluate
// its arguments.
int debug_evaluations = 0;
std::string counted() {
  ++debug_evaluations;
  return "debug";
}

// The installed logger exists once per process, so the whole run happens in a
// child process: start, log, flush, a second start, release.
std::vector<std::string> run_scenario() {
  std::vector<std::string> failures;
  // Records a failed check and goes on, so one run can report several failures.
  auto check = [&](bool ok, const char* what) {
    if (!ok) failures.emplace_back(what);
  };
  converter::testing::TempDir dir;
  // Old content makes both moments visible: it survives the start and is gone after the first
  // record.
  dir.write("log.txt", "a line of an earlier run\n");
  converter::testing::ScopedCwd cwd(dir.path());

  logging::LoggerHandle handle;
  check(!initialize_logger(&handle), "initialize_logger succeeds");
  check(read_bytes("log.txt") == "a line of an earlier run\n", "log file untouched until a record");

  LOG_DEBUG("test", counted());
  LOG_INFO("orvik_converter_datev_lodas", "Starting orvik DATEV Lodas converter (version ",
           CONVERTER_VERSION, ")");
  LOG_WARN("test",
           "    Gr\xC3\xBC\xC3\x9F"
           "e");
  handle.flush();
  check(debug_evaluations == 0, "debug message never built");
  const std::string flushed = read_bytes("log.txt");
  auto lines = split_lines(flushed);
  check(lines.size() == 2 &&
            is_line(lines[0], std::string("Starting orvik DATEV Lodas converter (version ") +
                                  CONVERTER_VERSION + ")") &&
            is_line(lines[1],
                    "    Gr\xC3\xBC\xC3\x9F"
                    "e"),
        "log.txt holds exactly this run's lines");

  logging::LoggerHandle second;
  auto error = initialize_logger(&second);
  check(error && error->message == "Logger initialization failed" &&
            error->causes == std::vector<std::string>{"attempted to set a logger after the "
                                                      "logging system was already initialized"},
        "second initialize_logger fails");

  // Not flushed here, so its presence in the file below depends on the release.
  LOG_INFO("test", "last");
  handle.release();
  LOG_INFO("test", "after release");
  const std::string after_release = read_bytes("log.txt");
  lines = split_lines(after_release);
  check(lines.size() == 3 && is_line(lines[2], "last"), "release wrote the last line");
  check(after_release.find("after release") == std::string::npos,
        "nothing reaches the file after the release");
  return failures;
}

// The scenario's locals are already destroyed when this runs, so _Exit skips no cleanup of theirs.
[[noreturn]] void exit_reporting(const std::vector<std::string>& failures) {
  for (const auto& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
  std::fflush(stderr);
  // _Exit: the detached flusher thread keeps running, so no static may be destroyed.
  std::_Exit(failures.empty() ? 0 : 1);
}

TEST(InitializeLoggerDeathTest, LogsToLogTxtInTheWorkingDirectoryAndStartsOnce) {
  // This style runs the test binary afresh for the child instead of only forking, so the child
  // begins without a logger installed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_reporting(run_scenario()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace converter::log
