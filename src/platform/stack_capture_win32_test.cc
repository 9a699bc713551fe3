#include "platform/stack_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace converter::platform {
namespace {

[[gnu::noinline]] std::vector<std::string> capture_from_here() { return capture_stack(); }

TEST(StackCaptureWin32Test, FramesNameTheirModuleAndOffset) {
  const std::vector<std::string> frames = capture_from_here();
  ASSERT_FALSE(frames.empty());
  // The innermost frame lies in this test program, not in the capture itself.
  EXPECT_NE(frames.front().find(".exe+0x"), std::string::npos) << frames.front();
  for (const std::string& frame : frames) {
    EXPECT_FALSE(frame.empty());
    EXPECT_EQ(frame.find('\n'), std::string::npos) << frame;
  }
}

}  // namespace
}  // namespace converter::platform
