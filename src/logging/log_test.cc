/*
 * Tests the log facade: the level check that guards message building, the joining of message
 * parts, and the installation of the one logger. The level and the logger are process-wide, so the
 * level tests restore what they found, and the installation runs in a child process that reports
 * through its exit code. The other tests thus still run without a logger.
 */
#include "logging/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace converter::logging {
namespace {

// Owns its strings, because a Record only views them and the message is a temporary that ends with
// the log statement.
struct Seen {
  Level level;
  std::string target;
  std::string message;
  bool operator==(const Seen&) const = default;
};

class RecordingLogger final : public Logger {
 public:
  void log(const Record& record) override {
    seen.push_back({record.level, std::string(record.target), std::string(record.message)});
  }
  void flush() override { ++flushes; }
  std::vector<Seen> seen;
  int flushes = 0;
};

// Counts calls of counted(), which stands as a macro argument to show whether the argument was
// evaluated.
int evaluations = 0;
std::string counted(const char* text) {
  ++evaluations;
  return text;
}

// Restores the process-wide level, which other tests rely on being untouched.
class MaxLevelTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too; `saved_` was read when the fixture was built, before the
  // test body changed the level.
  ~MaxLevelTest() override { internal::max_level.store(saved_); }
  int saved_ = internal::max_level.load();
};

TEST_F(MaxLevelTest, CallsBelowTheLevelNeverBuildTheirMessage) {
  evaluations = 0;
  set_max_level(Level::kOff);
  LOG_ERROR("test", counted("a"));
  EXPECT_EQ(evaluations, 0);

  set_max_level(Level::kInfo);
  EXPECT_TRUE(enabled(Level::kError));
  EXPECT_TRUE(enabled(Level::kInfo));
  EXPECT_FALSE(enabled(Level::kDebug));
  EXPECT_FALSE(enabled(Level::kTrace));
  LOG_DEBUG("test", counted("b"));
  EXPECT_EQ(evaluations, 0);
  // The level check alone decides whether the message is built, so the count rises although
  // dispatch() then drops the record.
  LOG_INFO("test", counted("c"));  // no logger installed in this process: no effect
  EXPECT_EQ(evaluations, 1);
}

TEST(ConcatTest, JoinsTextsAndDecimalIntegers) {
  const std::string owned = "owned";
  // The last number is the largest 64-bit unsigned value; its 20 digits must fit the 24-character
  // buffer of append().
  EXPECT_EQ(concat("n=", 42, " ", std::string_view("view"), " ", owned, " ", -7, " ",
                   static_cast<unsigned long long>(18446744073709551615ull)),
            "n=42 view owned -7 18446744073709551615");
}

// set_logger succeeds once per process, so this runs in a child process.
[[noreturn]] void install_scenario() {
  // Collected instead of asserted, since the parent process sees only the exit code and standard
  // error.
  std::vector<std::string> failures;
  auto* first = new RecordingLogger;  // must outlive every later log call
  RecordingLogger second;
  set_max_level(Level::kInfo);
  LOG_INFO("test", "before install");
  flush();  // nothing installed: no effect
  if (!set_logger(first)) failures.emplace_back("first set_logger failed");
  if (set_logger(&second)) failures.emplace_back("second set_logger succeeded");
  LOG_INFO("mod::a", "n=", 5);
  LOG_WARN("mod::b", "warned");
  // kDebug (4) is above the kInfo (3) set earlier, so this must not reach the logger.
  LOG_DEBUG("mod::c", "dropped");
  const std::vector<Seen> expected{{Level::kInfo, "mod::a", "n=5"},
                                   {Level::kWarn, "mod::b", "warned"}};
  if (first->seen != expected) failures.emplace_back("first logger got the wrong records");
  if (!second.seen.empty()) failures.emplace_back("second logger got records");
  flush();
  // One flush, not two: the call before the installation had no logger to reach.
  if (first->flushes != 1 || second.flushes != 0) failures.emplace_back("flush missed the logger");
  for (const auto& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
  std::fflush(stderr);
  // Ends the child at once, without running destructors or exit handlers.
  std::_Exit(failures.empty() ? 0 : 1);
}

TEST(SetLoggerDeathTest, FirstLoggerWinsAndReceivesEveryAdmittedRecord) {
  // This style starts the test binary afresh for the child, which therefore begins with no logger
  // installed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(install_scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace converter::logging
