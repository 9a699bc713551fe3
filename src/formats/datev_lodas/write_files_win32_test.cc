// A whole conversion on Windows while other programs hold its files: a virus
// scanner or a sync client for a moment, Excel for good.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/datev_lodas/datev_lodas.h"
#include "formats/format_converter.h"
#include "platform/held_file_win32.h"
#include "testing/held_files_win32.h"
#include "testing/temp_dir.h"
#include "testing/three_groups.h"

namespace converter::formats::datev_lodas {
namespace {

namespace fs = std::filesystem;
using platform::IoError;
using testing::FileHolder;
using testing::group_input;
using testing::group_summary_name;
using testing::kOldSummary;
using testing::read_bytes;

/// A working directory with inputs of three groups and a summary of each left
/// by an earlier run, and the converter that runs there.
struct Conversion {
  Conversion() : cwd(dir.path()) { testing::write_three_groups(dir); }

  /// The reading pass; returns the groups' numbers in the order of writing.
  std::string read() {
    EXPECT_EQ(read_files(lodas), std::nullopt);
    std::string order;
    for (const auto& [key, group] : lodas.groups()) order += key.beraternummer;
    EXPECT_EQ(order.size(), 3u);
    return order;
  }

  /// Whether the summary of group `number` holds this run's data.
  static bool is_new(char number) {
    return read_bytes(group_summary_name(number)) == group_input(number);
  }

  testing::TempDir dir;
  testing::ScopedCwd cwd;
  DatevLodas lodas;
};

// How other programs hold a summary, and the error once the hold outlasts the wait.
const struct {
  const char* what;
  DWORD access;
  DWORD share;
  DWORD error;
} kHolds[] = {
    // A scanner or a sync client: the rename over the summary is denied.
    {"scanner", GENERIC_READ, testing::kShareAllButDelete, ERROR_ACCESS_DENIED},
    // Excel: the summary may not even be opened for writing.
    {"Excel", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
};

TEST(HeldSummaryWin32Test, ASummaryHeldForAMomentIsReplaced) {
  for (const auto& hold : kHolds) {
    SCOPED_TRACE(hold.what);
    Conversion run;
    const std::string order = run.read();
    FileHolder holder(group_summary_name(order[1]), hold.access, hold.share,
                      std::chrono::milliseconds(300));
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(run.lodas.write_files(), std::nullopt);
    for (char n : order) EXPECT_TRUE(Conversion::is_new(n)) << n;
    EXPECT_EQ(testing::tmp_files(run.dir.path()), std::vector<std::string>{});
  }
}

TEST(HeldSummaryWin32Test, AHoldThatOutlastsTheWaitStopsTheRunAsItAlwaysDid) {
  testing::ScopedHeldFileWait wait("200");
  for (const auto& hold : kHolds) {
    SCOPED_TRACE(hold.what);
    Conversion run;
    const std::string order = run.read();
    FileHolder holder(group_summary_name(order[1]), hold.access, hold.share,
                      std::chrono::minutes(10));
    ASSERT_TRUE(holder.holding());
    const testing::Stopwatch stopwatch;
    const auto error = run.lodas.write_files();
    EXPECT_GE(stopwatch.milliseconds(), 200) << "gave up without waiting";
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), "IoError occurred");
    EXPECT_EQ(error->cause(), IoError::from_os(static_cast<int>(hold.error)));
    // The group before it is written; it and the one after it keep the old run's data.
    EXPECT_TRUE(Conversion::is_new(order[0]));
    EXPECT_EQ(read_bytes(group_summary_name(order[1])), kOldSummary);
    EXPECT_EQ(read_bytes(group_summary_name(order[2])), kOldSummary);
    EXPECT_EQ(testing::tmp_files(run.dir.path()), std::vector<std::string>{});
  }
}

TEST(HeldSummaryWin32Test, AReadOnlySummaryOrADirectoryInItsPlaceFailsWithoutWaiting) {
  // The full wait: a refusal that waited would take 5 s.
  testing::ScopedHeldFileWait wait(nullptr);
  ASSERT_EQ(platform::held_file_wait(), std::chrono::milliseconds(5000));
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "directory" : "read-only");
    Conversion run;
    const std::string order = run.read();
    const std::string blocked = group_summary_name(order[1]);
    if (directory) {
      fs::remove(blocked);
      fs::create_directory(blocked);
    } else {
      ASSERT_TRUE(::SetFileAttributesA(blocked.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    const testing::Stopwatch stopwatch;
    const auto error = run.lodas.write_files();
    // Generous for a loaded machine, and still well below the wait.
    EXPECT_LT(stopwatch.milliseconds(), 4000);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->cause(), IoError::from_os(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Conversion::is_new(order[0]));
    EXPECT_EQ(read_bytes(group_summary_name(order[2])), kOldSummary);
    EXPECT_EQ(testing::tmp_files(run.dir.path()), std::vector<std::string>{});
    if (!directory) ::SetFileAttributesA(blocked.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST(HeldSummaryWin32Test, AnInputHeldForAMomentIsRead) {
  Conversion run;
  // An exporter still writing the file shares nothing.
  FileHolder holder(run.dir.path() / testing::group_input_name('2'), GENERIC_READ | GENERIC_WRITE,
                    0, std::chrono::milliseconds(300));
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(run.read().size(), 3u);
  EXPECT_EQ(run.lodas.write_files(), std::nullopt);
  for (char n : {'1', '2', '3'}) EXPECT_TRUE(Conversion::is_new(n)) << n;
}

}  // namespace
}  // namespace converter::formats::datev_lodas
