// End-to-end: what the guide and docs/behaviour.md promise the people who run the program. Each
// case is one promise, checked on a real tree the way a user would find it
// after the run.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace converter::e2e {
namespace {

namespace fs = std::filesystem;
using converter::testing::entries_below;
using converter::testing::read_bytes;
using converter::testing::TempDir;

const std::string kLogWarning =
    "    Error while reading file, skipping it: Beraternummer not found";

// ---------------------------------------------------------------------------
// A run that fails part-way leaves the summaries of the groups it never
// started exactly as the earlier run left them.

TEST(PromisesTest, FailedRunKeepsEarlierSummariesOfGroupsNotYetWritten) {
  constexpr int kClients = 5;
  // The name of client 3's summary is taken by a directory, so writing that
  // group always fails. Groups are written in the order in which the walk
  // first meets them, the listing order of the input names; repeat with other
  // names until groups were written both before and after it.
  const std::string failing = "Zusammenfassung_4711_3.csv";
  int written_before = 0;
  int kept_after = 0;
  for (int attempt = 0; attempt < 12 && (written_before == 0 || kept_after == 0); ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    TempDir dir;
    std::map<std::string, std::string> old_summaries;
    std::map<std::string, std::string> new_summaries;
    for (int i = 1; i <= kClients; ++i) {
      const std::string client = std::to_string(i);
      const std::string input = lodas_file("4711", client, "10;" + client + ";neu\r\n");
      dir.write("in/client" + client + "_" + std::to_string(attempt) + ".csv", input);
      const std::string name = "Zusammenfassung_4711_" + client + ".csv";
      new_summaries[name] = input;
      if (name == failing) {
        fs::create_directory(dir.path() / name);
      } else {
        // An earlier run's result, and longer than the new one.
        old_summaries[name] = lodas_file("4711", client, "10;" + client + ";alt;\xE4\xF6\xFC\r\n");
        dir.write(name, old_summaries[name]);
      }
    }
    const std::set<std::string> before = entries_below(dir.path());

    RunLog run = run_in(dir.path());
    EXPECT_EQ(run.result.exit_status, 1);
    EXPECT_EQ(run.result.standard_error,
              "Error: IoError occurred\n\nCaused by:\n    " + directory_in_the_way_cause() + "\n");
    ASSERT_GE(run.messages.size(), 2u);
    EXPECT_EQ(run.messages[run.messages.size() - 2], "Writing to file " + failing);
    EXPECT_EQ(run.messages.back(), "    File already exists, overwriting it");

    std::vector<std::string> started;
    for (const auto& m : with_prefix(run.messages, "Writing to file ")) {
      started.push_back(m.substr(16));
    }
    for (const auto& [name, old_content] : old_summaries) {
      SCOPED_TRACE(name);
      if (std::find(started.begin(), started.end(), name) != started.end()) {
        EXPECT_BYTES_EQ(read_bytes(dir.path() / name), new_summaries[name]);
        ++written_before;
      } else {
        EXPECT_BYTES_EQ(read_bytes(dir.path() / name), old_content) << "not started, yet changed";
        ++kept_after;
      }
    }
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.path() / failing)));
    // Nothing new besides the log: no temporary or partial file is left over.
    std::set<std::string> expected = before;
    expected.insert("log.txt");
    EXPECT_EQ(entries_below(dir.path()), expected);
  }
  EXPECT_GT(written_before, 0) << "no attempt wrote a group before the failing one";
  EXPECT_GT(kept_after, 0) << "no attempt failed before another group";
}

// ---------------------------------------------------------------------------
// A folder that cannot be read is passed over without a warning, and
// everything else is used.

TEST(PromisesTest, UnreadableFolderIsSkippedSilentlyAndEverythingElseIsWritten) {
  if (converter_is_windows_program()) {
    GTEST_SKIP() << "needs permission bits and a run as another user; Wine runs only as the "
                    "owner of its prefix";
  }
  struct Case {
    const char* name;
    fs::perms closed;
  };
  const Case cases[] = {
      {"no access at all", fs::perms::none},
      {"can be entered but not listed", fs::perms::owner_write | fs::perms::owner_exec |
                                            fs::perms::group_exec | fs::perms::others_exec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string a = lodas_file("1", "2", "10;a;x\r\n");
    const std::string b = lodas_file("3", "4", "10;b;x\r\n10;b;y\r\n");
    dir.write("a.csv", a);
    dir.write("open/b.csv", b);
    dir.write("closed/hidden.csv", lodas_file("9", "9", "10;hidden\r\n"));
    dir.write("closed/deeper/hidden.txt", lodas_file("1", "2", "10;hidden\r\n"));
    dir.write("zz/after.csv", lodas_file("1", "2", "10;z;x\r\n"));
    // The unprivileged user may write the folder and read everything but "closed".
    for (const auto& item : fs::recursive_directory_iterator(dir.path())) {
      fs::permissions(item.path(),
                      item.is_directory()
                          ? fs::perms::all
                          : fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir.path() / "closed", c.closed);

    RunLog run = run_in(dir.path(), {.unprivileged = true});
    fs::permissions(dir.path() / "closed", fs::perms::owner_all);
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(run.result.standard_error, "");
    // Every record, in any order: the closed folder adds none, and the only
    // warnings are the one about log.txt itself and those about the files'
    // lines, which hold two values where the header describes one.
    EXPECT_EQ(sorted(run.messages),
              sorted({kBanner,
                      "#### Reading files:",
                      "Reading file log.txt",
                      kLogWarning,
                      "Reading file a.csv",
                      "    Found 1 entries",
                      "    Line 12: 2 values where record 10 describes 1",
                      "Reading file b.csv",
                      "    Found 2 entries",
                      "    Line 12: 2 values where record 10 describes 1",
                      "    Line 13: 2 values where record 10 describes 1",
                      "Reading file after.csv",
                      "    Found 1 entries",
                      "    Line 12: 2 values where record 10 describes 1",
                      "Reading files finished; read a total of 4 files",
                      "#### Statistics:",
                      "Found a total of 4 entries",
                      "Found a total of 2 groups",
                      "    Group Beraternummer: 1; Mandantennummer: 2: found a total of 2 entries",
                      "    Group Beraternummer: 3; Mandantennummer: 4: found a total of 2 entries",
                      "#### Writing files:",
                      "Writing to file Zusammenfassung_1_2.csv",
                      "    Wrote 2 entries",
                      "Writing to file Zusammenfassung_3_4.csv",
                      "    Wrote 2 entries",
                      "Attention: 3 file(s) with lines that LODAS would refuse or misread"}));
    const std::string group_12 = read_bytes(dir.path() / "Zusammenfassung_1_2.csv");
    EXPECT_TRUE(group_12 == a + "10;z;x\r\n" ||
                group_12 == header_of(a) + "[Bewegungsdaten]\r\n10;z;x\r\n10;a;x\r\n")
        << group_12;
    EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_3_4.csv"), b);
    EXPECT_FALSE(fs::exists(dir.path() / "Zusammenfassung_9_9.csv"));
  }
}

// ---------------------------------------------------------------------------
// After a successful run, the folder holds what it held before, plus log.txt
// and the summaries.

TEST(PromisesTest, SuccessfulRunAddsOnlyLogAndSummaries) {
  TempDir dir;
  const std::string a = lodas_file("29098", "12345", "10;1;M\xFCller\r\n");
  const std::string variant = lodas_file("29098", "12345", "10;2;x\r\n", "Variante=2\r\n");
  dir.write("a.csv", a);
  dir.write(
      "Filiale S\xC3\xBC"
      "d/variant.csv",
      variant);
  dir.write("sub/deeper/b.txt", lodas_file("1", "2", "10;3;y\r\n"));
  dir.write("sub/notes.txt", "no LODAS here\r\n");
  dir.write("sub/readme.md", "not a candidate\n");
  dir.write("Zusammenfassung_1_2.txt", "an earlier run's summary\r\n");
  fs::create_directories(dir.path() / "empty" / "folder");
  const std::set<std::string> before = entries_below(dir.path());

  RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.standard_error, "");
  // Which file parsed last, and so the extension, follows the listing order.
  std::string extension;
  for (std::size_t i = 0; i + 1 < run.messages.size(); ++i) {
    if (run.messages[i].rfind("Reading file ", 0) == 0 &&
        run.messages[i + 1].rfind("    Found ", 0) == 0) {
      extension = run.messages[i].substr(run.messages[i].rfind('.'));
    }
  }
  ASSERT_TRUE(extension == ".csv" || extension == ".txt") << extension;

  std::set<std::string> expected = before;
  for (const std::string name : {"log.txt", "Zusammenfassung_29098_12345",
                                 "Zusammenfassung_29098_12345_2", "Zusammenfassung_1_2"}) {
    expected.insert(name == "log.txt" ? name : name + extension);
  }
  EXPECT_EQ(entries_below(dir.path()), expected);
}

// ---------------------------------------------------------------------------
// Input beyond 4 GiB is taken over byte for byte. The suite's name puts it
// under the label "long".

/// Bytes of `path` from `offset`, at most `size`.
std::string read_at(const fs::path& path, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "";
  const ssize_t got = pread(fd, bytes.data(), size, static_cast<off_t>(offset));
  close(fd);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

TEST(PromisesLongTest, InputBeyondFourGibibytesIsTakenOverUnchanged) {
  // Past 2^32, so that neither a signed nor an unsigned 32-bit size holds it.
  constexpr std::uint64_t kSize = (std::uint64_t{4} << 30) + 4099;
  TempDir dir;
  // The input is sparse, but the summary is written in full. The program
  // streams the data through in steps, so memory is no precondition.
  const std::uint64_t free_disk = fs::space(dir.path()).available;
  if (free_disk < kSize + (std::uint64_t{512} << 20)) {
    GTEST_SKIP() << "needs " << ((kSize >> 20) + 512) << " MiB free in " << dir.path()
                 << " for the summary file; " << (free_disk >> 20) << " MiB are free";
  }

  const std::string head = lodas_file("29098", "12345", "10;1;first line\r\n");
  const std::string tail = "\r\n10;9;\xC4nderung last line\r\n";
  // Data lines just before and after the offsets where 31- and 32-bit sizes wrap.
  const std::map<std::uint64_t, std::string> lines = {
      {(std::uint64_t{1} << 31) - 3, "\r\n10;2;x\r\n"},
      {(std::uint64_t{1} << 32) - 3, "\r\n10;3;y\r\n"},
  };
  const fs::path big = dir.path() / "big.csv";
  {
    const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kSize)), 0);
    auto put = [&](std::uint64_t offset, const std::string& bytes) {
      return pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
             static_cast<ssize_t>(bytes.size());
    };
    ASSERT_TRUE(put(0, head));
    for (const auto& [offset, bytes] : lines) ASSERT_TRUE(put(offset, bytes));
    ASSERT_TRUE(put(kSize - tail.size(), tail));
    close(fd);
  }

  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.standard_error, "");
  const auto read = std::find(run.messages.begin(), run.messages.end(), "Reading file big.csv");
  ASSERT_NE(read, run.messages.end());
  ASSERT_NE(read + 1, run.messages.end());
  // One line after the marker, two around each wrap point, two in the tail.
  EXPECT_EQ(*(read + 1), "    Found 7 entries");
  EXPECT_NE(std::find(run.messages.begin(), run.messages.end(), "    Wrote 7 entries"),
            run.messages.end());

  // The input's marker is followed by one CR LF and its data runs to the end,
  // so the summary equals the input byte for byte.
  const fs::path summary = dir.path() / "Zusammenfassung_29098_12345.csv";
  std::error_code error;
  EXPECT_EQ(fs::file_size(summary, error), kSize) << error.message();
  EXPECT_EQ(read_at(summary, 0, head.size()), head);
  for (const auto& [offset, bytes] : lines) {
    EXPECT_EQ(read_at(summary, offset - 2, bytes.size() + 4),
              std::string(2, '\0') + bytes + std::string(2, '\0'))
        << "at " << offset;
  }
  EXPECT_EQ(read_at(summary, kSize - tail.size() - 8, tail.size() + 8),
            std::string(8, '\0') + tail);
  EXPECT_EQ(read_at(summary, kSize, 16), "") << "bytes past the input's size";
}

}  // namespace
}  // namespace converter::e2e
