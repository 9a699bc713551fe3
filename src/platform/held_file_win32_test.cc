#include "platform/held_file_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/held_files_win32.h"
#include "testing/temp_dir.h"

namespace converter::platform {
namespace {

using std::chrono::milliseconds;

/// An operation that fails with the given codes in turn and then goes on
/// with the last one; counts its calls.
struct ScriptedAttempt {
  std::uint32_t operator()() {
    const std::uint32_t code = codes[std::min(calls, codes.size() - 1)];
    ++calls;
    return code;
  }
  std::vector<std::uint32_t> codes;
  std::size_t calls = 0;
};

class RetryWhileHeldTest : public ::testing::Test {
 protected:
  RetryWhileHeldTest() {
    dir_.write("file.csv", "data");
    HANDLE file = ::CreateFileW(at(L"readonly.csv").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_READONLY, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    std::filesystem::create_directory(at(L"dir.csv"));
  }

  std::wstring at(const std::wstring& name) const { return (dir_.path() / name).native(); }

  testing::TempDir dir_;
};

TEST_F(RetryWhileHeldTest, PassingHoldsAreWaitedOutEverythingElseFailsAtOnce) {
  const struct {
    const wchar_t* name;
    std::vector<std::uint32_t> codes;
    std::uint32_t result;
    std::size_t calls;
  } cases[] = {
      // Held for three tries, then free.
      {L"file.csv",
       {ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION, 0},
       0,
       4},
      {L"file.csv", {ERROR_LOCK_VIOLATION, 0}, 0, 2},
      // A rename over a file held without delete sharing is denied.
      {L"file.csv", {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 0}, 0, 3},
      // A file whose deletion is pending has no attributes to read, and goes away.
      {L"gone.csv", {ERROR_ACCESS_DENIED, 0}, 0, 2},
      // A hold that turns into another failure ends the waiting with it.
      {L"file.csv", {ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}, ERROR_DISK_FULL, 2},
      // Refused for good: a read-only file, a directory, and every other failure.
      {L"readonly.csv", {ERROR_ACCESS_DENIED, 0}, ERROR_ACCESS_DENIED, 1},
      {L"dir.csv", {ERROR_ACCESS_DENIED, 0}, ERROR_ACCESS_DENIED, 1},
      {L"file.csv", {ERROR_FILE_NOT_FOUND, 0}, ERROR_FILE_NOT_FOUND, 1},
      {L"file.csv", {ERROR_PATH_NOT_FOUND, 0}, ERROR_PATH_NOT_FOUND, 1},
      {L"file.csv", {ERROR_DISK_FULL, 0}, ERROR_DISK_FULL, 1},
      {L"file.csv", {0}, 0, 1},
  };
  for (const auto& c : cases) {
    ScriptedAttempt attempt{c.codes};
    // Generous: the holds above end after a few pauses of 10 to 40 ms.
    EXPECT_EQ(retry_while_held(at(c.name), std::ref(attempt), milliseconds(60'000)), c.result)
        << c.codes.front();
    EXPECT_EQ(attempt.calls, c.calls) << c.codes.front();
  }
}

TEST_F(RetryWhileHeldTest, AHoldThatOutlastsTheWaitReportsItsOwnErrorAfterGrowingPauses) {
  for (std::uint32_t code :
       {std::uint32_t{ERROR_SHARING_VIOLATION}, std::uint32_t{ERROR_ACCESS_DENIED}}) {
    ScriptedAttempt attempt{{code}};
    const testing::Stopwatch stopwatch;
    EXPECT_EQ(retry_while_held(at(L"file.csv"), std::ref(attempt), milliseconds(400)), code);
    // Tried again, and waited out the whole bound...
    EXPECT_GE(attempt.calls, 3u);
    EXPECT_GE(stopwatch.milliseconds(), 400);
    // ...with pauses that grow: at 10 ms apart it would take some 40 tries.
    EXPECT_LE(attempt.calls, 12u);
  }
  // No wait at all: one try.
  ScriptedAttempt attempt{{ERROR_SHARING_VIOLATION}};
  EXPECT_EQ(retry_while_held(at(L"file.csv"), std::ref(attempt), milliseconds(0)),
            std::uint32_t{ERROR_SHARING_VIOLATION});
  EXPECT_EQ(attempt.calls, 1u);
}

TEST(HeldFileWaitTest, TheVariableShortensTheWaitAndNeverLengthensIt) {
  EXPECT_EQ(kHeldFileWait, milliseconds(5000));
  const struct {
    const char* value;
    milliseconds wait;
  } cases[] = {
      {nullptr, kHeldFileWait}, {"250", milliseconds(250)}, {"0", milliseconds(0)},
      {"5000", kHeldFileWait},  {"60000", kHeldFileWait},   {"-5", kHeldFileWait},
      {"abc", kHeldFileWait},   {"12ms", kHeldFileWait},    {" 250", kHeldFileWait},
  };
  for (const auto& c : cases) {
    testing::ScopedHeldFileWait variable(c.value);
    EXPECT_EQ(held_file_wait(), c.wait) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace converter::platform
