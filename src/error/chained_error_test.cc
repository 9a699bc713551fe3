/*
 * Checks the report text, the rule for the capture switch and the forming of error values. The
 * report cases build ChainedError values by hand, so they give the same result whatever the
 * environment says. The switch rule is tested through stack_capture_enabled_for with plain
 * arguments, because stack_capture_enabled keeps its first answer for the whole process. Only the
 * last test depends on the real environment, and it adapts its expectations to it.
 */
#include "error/chained_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace converter::error {
namespace {

// One input with its complete expected report. The name becomes part of the test's name, so it
// must be unique and made of characters that gtest accepts there.
struct ReportCase {
  const char* name;
  ChainedError error;
  std::string expected;
};

class RenderErrorReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(RenderErrorReportTest, Renders) {
  EXPECT_EQ(render_error_report(GetParam().error), GetParam().expected);
}

// Eleven is the smallest number of causes that yields a two-digit index (10), which shows that the
// numbers are right-aligned.
std::vector<std::string> eleven_causes() {
  std::vector<std::string> causes;
  for (int i = 0; i < 11; ++i) causes.push_back("cause " + std::to_string(i));
  return causes;
}

// Two expectations are easy to misread. In OneMultiLineCause the empty third line still receives
// the indent, so it comes out as four spaces. In StackWithoutCause the last frame "frame two  \n"
// first becomes "frame two  ", an LF and seven spaces of indent; trimming removes all of that
// after "two", and the report's final LF follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderErrorReportTest,
    ::testing::Values(
        ReportCase{
            "NoCause", {"Beraternummer not found", {}, {}}, "Error: Beraternummer not found\n"},
        ReportCase{"OneCause",
                   {"IoError occurred", {"Permission denied (os error 13)"}, {}},
                   "Error: IoError occurred\n"
                   "\n"
                   "Caused by:\n"
                   "    Permission denied (os error 13)\n"},
        ReportCase{"OneMultiLineCause",
                   {"outer", {"first\nsecond\r\n\nfourth"}, {}},
                   "Error: outer\n"
                   "\n"
                   "Caused by:\n"
                   "    first\n"
                   "    second\n"
                   "    \n"
                   "    fourth\n"},
        ReportCase{"TwoCauses",
                   {"cannot open log", {"middle\nmore", "inner"}, {}},
                   "Error: cannot open log\n"
                   "\n"
                   "Caused by:\n"
                   "    0: middle\n"
                   "       more\n"
                   "    1: inner\n"},
        ReportCase{"ElevenCauses",
                   {"outer", eleven_causes(), {}},
                   "Error: outer\n"
                   "\n"
                   "Caused by:\n"
                   "    0: cause 0\n"
                   "    1: cause 1\n"
                   "    2: cause 2\n"
                   "    3: cause 3\n"
                   "    4: cause 4\n"
                   "    5: cause 5\n"
                   "    6: cause 6\n"
                   "    7: cause 7\n"
                   "    8: cause 8\n"
                   "    9: cause 9\n"
                   "   10: cause 10\n"},
        ReportCase{"MultiLineMessageUsesLfOnly",
                   {"line one\r\nline two", {}, {}},
                   "Error: line one\nline two\n"},
        ReportCase{
            "StackWithoutCause",
            {"Bewegungsdaten not found", {}, {"./app(main+0x1d) [0x401136]", "frame two  \n"}},
            "Error: Bewegungsdaten not found\n"
            "\n"
            "Stack backtrace:\n"
            "    0: ./app(main+0x1d) [0x401136]\n"
            "    1: frame two\n"},
        ReportCase{"CauseAndStack",
                   {"IoError occurred", {"No such file or directory (os error 2)"}, {"a", "b \t"}},
                   "Error: IoError occurred\n"
                   "\n"
                   "Caused by:\n"
                   "    No such file or directory (os error 2)\n"
                   "\n"
                   "Stack backtrace:\n"
                   "    0: a\n"
                   "    1: b\n"}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(StackCaptureEnabledTest, SpecificVariableDecidesWhenSet) {
  // The pairs {"0", "1"} and {"1", "0"} show that the specific value wins in both directions. "00"
  // and "0 " count as on because only the exact text "0" switches capture off.
  const struct {
    const char* specific;
    const char* general;
    bool enabled;
  } cases[] = {
      {nullptr, nullptr, false}, {nullptr, "0", false}, {nullptr, "1", true},
      {nullptr, "full", true},   {nullptr, "", true},   {"0", nullptr, false},
      {"1", nullptr, true},      {"0", "1", false},     {"1", "0", true},
      {"", "0", true},           {"00", nullptr, true}, {"0 ", nullptr, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stack_capture_enabled_for(c.specific, c.general), c.enabled)
        << "specific=" << (c.specific ? c.specific : "(unset)")
        << " general=" << (c.general ? c.general : "(unset)");
  }
}

TEST(MakeChainedErrorTest, KeepsMessageAndCausesAndCapturesWhenEnabled) {
  const ChainedError error = make_chained_error("IoError occurred", {"outer", "inner"});
  EXPECT_EQ(error.message, "IoError occurred");
  EXPECT_EQ(error.causes, (std::vector<std::string>{"outer", "inner"}));
  // glibc and Windows can always walk the stack, so capture yields frames
  // exactly when it is on. The suite runs this test both ways (see
  // src/CMakeLists.txt: BacktraceOn.* sets ORVIK_CONVERTER_BACKTRACE=1).
  EXPECT_EQ(!error.stack.empty(), stack_capture_enabled());
  // Reads the variable directly: if the switch wrongly said off, the comparison above would still
  // hold with an empty stack, and only this check would fail.
  const char* switched_on = std::getenv("ORVIK_CONVERTER_BACKTRACE");
  if (switched_on != nullptr && std::string_view(switched_on) == "1") {
    ASSERT_FALSE(error.stack.empty()) << "ORVIK_CONVERTER_BACKTRACE=1 captured nothing";
  }
  // With capture off there are no frames, and the count at the end could not reach two.
  if (!stack_capture_enabled()) return;
  std::size_t in_this_program = 0;
  for (const std::string& frame : error.stack) {
    EXPECT_FALSE(frame.empty());
    EXPECT_EQ(frame.find('\n'), std::string::npos) << frame;
    // Adds one for each frame that contains the program's name, however often the name occurs in
    // it.
    in_this_program += frame.find("converter_tests") != std::string::npos;
  }
  // Frames name their module: at least the capturing call and this test lie in
  // the test program.
  EXPECT_GE(in_this_program, 2u) << ::testing::PrintToString(error.stack);
}

}  // namespace
}  // namespace converter::error
