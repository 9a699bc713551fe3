/*
 * Drives the POSIX FileSystem against a real temporary directory and checks the resulting files,
 * links and error numbers with independent calls such as lstat and std::filesystem. Most tests go
 * through the shared real_file_system(), while the spool tests build their own instance with
 * unnamed spool files switched on or off. Operations report success as std::nullopt and failure as
 * an IoError built from errno, so a check pins the exact system error. ASSERT guards the setup and
 * the opens that later steps depend on, and EXPECT is used where the test can go on. Several tests
 * change state of the whole process, such as the working directory, a signal handler or a resource
 * limit, and must put it back before they end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/file_system_posix.h"
#include "testing/deep_tree.h"
#include "testing/file_system_checks.h"
#include "testing/temp_dir.h"

namespace converter::platform {
namespace {

using converter::testing::list_all;
using converter::testing::pattern_bytes;
using converter::testing::read_whole;
using converter::testing::TempDir;

// Base of every fixture here. googletest builds a new object for each test, so each one has its
// own dir_, while fs_ refers to the one file system that real_file_system() returns and may carry
// state from test to test.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  // Builds paths by joining, without touching the disk, so it serves for names that must be
  // missing as well as for existing ones.
  std::filesystem::path at(const std::string& relative) const { return dir_.path() / relative; }

  TempDir dir_;
  FileSystem& fs_ = real_file_system();
};

TEST_F(PosixFileSystemTest, ReadsFilesByteForByte) {
  // Empty, tiny, exactly the first buffer size, and several megabytes with every byte value.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{64 * 1024},
                           std::size_t{64 * 1024 + 1}, std::size_t{3 * 1024 * 1024 + 17}}) {
    const std::string bytes = pattern_bytes(size);
    // The same name is reused for every size. 65536 bytes fill the first buffer exactly, so the
    // end shows only in a further read, and 65537 leaves a single byte for that further read.
    dir_.write("f.bin", bytes);
    std::string content;
    ASSERT_EQ(read_whole(fs_, at("f.bin"), &content), std::nullopt) << size;
    EXPECT_EQ(content.size(), size);
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data, which
    // EXPECT_EQ on the strings would do. The size check before it already tells a short read from
    // altered bytes.
    EXPECT_TRUE(content == bytes) << size;
  }
}

TEST_F(PosixFileSystemTest, ReadsFilesWhoseReportedSizeIsWrong) {
  // Files in /proc report size 0 but have content: the read must go on to the end.
  std::string content;
  ASSERT_EQ(read_whole(fs_, "/proc/self/status", &content), std::nullopt);
  EXPECT_NE(content.find("Name:"), std::string_view::npos);
  // The status text ends in a newline, so a newline as the last byte shows that the read was not
  // cut off in the middle of a line.
  EXPECT_EQ(content.back(), '\n');
}

// read_to_size_at_open() is true only when the bytes read so far equal the size seen at open. The
// three blocks cover fewer bytes than that, exactly as many, and more.
TEST_F(PosixFileSystemTest, KnowsWhenItsReadsCameToTheSizeAtOpen) {
  char buffer[64];
  std::size_t got = 0;
  {
    dir_.write("same.csv", "abc");
    std::unique_ptr<ReadableFile> file;
    ASSERT_EQ(fs_.open_for_reading(at("same.csv"), &file), std::nullopt);
    // Nothing has been read yet, 0 of 3 bytes, so the answer must be no.
    EXPECT_FALSE(file->read_to_size_at_open());
    ASSERT_EQ(file->read_some(buffer, 2, &got), std::nullopt);
    EXPECT_FALSE(file->read_to_size_at_open()) << "one byte is still to come";
    // The buffer has room for 64 bytes but only one is left: 2 + 1 = 3, the size at open, and the
    // answer turns to yes.
    ASSERT_EQ(file->read_some(buffer, sizeof buffer, &got), std::nullopt);
    EXPECT_EQ(got, 1u);
    EXPECT_TRUE(file->read_to_size_at_open());
  }
  {
    // Grown after it was opened: the reader must read on to the real end.
    dir_.write("grows.csv", "abc");
    std::unique_ptr<ReadableFile> file;
    ASSERT_EQ(fs_.open_for_reading(at("grows.csv"), &file), std::nullopt);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
    // so "def" is in the file before the next read.
    std::ofstream(at("grows.csv"), std::ios::binary | std::ios::app) << "def";
    ASSERT_EQ(file->read_some(buffer, sizeof buffer, &got), std::nullopt);
    // All 6 bytes arrive although the size at open was 3. Since 6 is not 3, the file must not
    // count as read to that size.
    EXPECT_EQ(got, 6u);
    EXPECT_FALSE(file->read_to_size_at_open());
  }
  {
    // Reported as empty, yet with content.
    std::unique_ptr<ReadableFile> file;
    ASSERT_EQ(fs_.open_for_reading("/proc/self/status", &file), std::nullopt);
    ASSERT_EQ(file->read_some(buffer, sizeof buffer, &got), std::nullopt);
    EXPECT_GT(got, 0u);
    EXPECT_FALSE(file->read_to_size_at_open());
  }
}

TEST_F(PosixFileSystemTest, ReadsOnlyRegularFilesAndNeverBlocksOrFollows) {
  // Each of these may take an input's place after the directory was listed.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo(at("fifo_with_writer").c_str(), 0666), 0);
  std::filesystem::create_directory(at("dir"));
  std::filesystem::create_directory(at("outside"));
  std::ofstream(at("outside/target.csv")) << "not to be read";
  std::filesystem::create_symlink(at("outside/target.csv"), at("link.csv"));
  std::filesystem::create_directory_symlink(at("outside"), at("dir_link"));
  // A writer that holds its FIFO open: even then nothing is read from it.
  const int reader = ::open(at("fifo_with_writer").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Opening a FIFO for writing blocks until some reader has it open. The non-blocking reader above
  // therefore has to come first, as both ends are opened on this one thread.
  const int writer = ::open(at("fifo_with_writer").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // With a byte waiting, a read would succeed at once, so EINVAL below can only come from refusing
  // the file type.
  ASSERT_EQ(::write(writer, "x", 1), 1);

  const std::pair<const char*, IoError> cases[] = {
      {"fifo", IoError::from_os(EINVAL)},    {"fifo_with_writer", IoError::from_os(EINVAL)},
      {"link.csv", IoError::from_os(ELOOP)}, {"dir", IoError::from_os(EISDIR)},
      {"dir_link", IoError::from_os(ELOOP)},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    std::string content;
    EXPECT_EQ(read_whole(fs_, at(name), &content), expected);
  }
  std::string device;
  // /dev/zero has no end, so a reader that accepted devices would never return from here.
  EXPECT_EQ(read_whole(fs_, "/dev/zero", &device), IoError::from_os(EINVAL));
  ::close(writer);
  ::close(reader);

  // A directory swapped for a link is not listed through it.
  std::unique_ptr<DirectoryListing> listing;
  // The same link gives ELOOP when opened as a file, as in the table above, and ENOTDIR when
  // opened as a directory. Code that sorts errors by number has to expect both.
  EXPECT_EQ(fs_.open_directory(at("dir_link"), &listing), IoError::from_os(ENOTDIR));
}

TEST_F(PosixFileSystemTest, ReadFailuresCarryTheSystemError) {
  std::filesystem::create_directory(at("sub"));
  std::string content;
  EXPECT_EQ(read_whole(fs_, at("missing.csv"), &content), IoError::from_os(ENOENT));
  EXPECT_EQ(read_whole(fs_, at("sub"), &content), IoError::from_os(EISDIR));
  EXPECT_EQ(read_whole(fs_, at("missing/a.csv"), &content), IoError::from_os(ENOENT));
}

TEST_F(PosixFileSystemTest, ReadsThroughRelativePaths) {
  dir_.write("sub/a.csv", "content");
  // The relative path below is resolved against the working directory, so this object must stay
  // alive until the read is done.
  converter::testing::ScopedCwd cwd(dir_.path());
  std::string content;
  ASSERT_EQ(read_whole(fs_, "./sub/a.csv", &content), std::nullopt);
  EXPECT_EQ(content, "content");
}

TEST_F(PosixFileSystemTest, EntryTypeDoesNotFollowLinks) {
  dir_.write("file", "x");
  std::filesystem::create_directory(at("dir"));
  std::filesystem::create_symlink("file", at("link_to_file"));
  std::filesystem::create_directory_symlink("dir", at("link_to_dir"));
  // Following this link would fail with ENOENT. Success with kLink shows that the entry itself is
  // examined and not its target.
  std::filesystem::create_symlink("nowhere", at("dangling"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0666), 0);

  const std::pair<const char*, EntryType> cases[] = {
      {"file", EntryType::kRegularFile},  {"dir", EntryType::kDirectory},
      {"link_to_file", EntryType::kLink}, {"link_to_dir", EntryType::kLink},
      {"dangling", EntryType::kLink},     {"fifo", EntryType::kOther},
  };
  for (const auto& [name, expected] : cases) {
    EntryType type = EntryType::kOther;
    ASSERT_EQ(fs_.entry_type(at(name), &type), std::nullopt) << name;
    EXPECT_EQ(type, expected) << name;
  }
  EntryType type;
  EXPECT_EQ(fs_.entry_type(at("missing"), &type), IoError::from_os(ENOENT));
}

TEST_F(PosixFileSystemTest, ListingReportsEachEntryWithItsOwnType) {
  dir_.write("d/file.csv", "x");
  std::filesystem::create_directory(at("d/sub"));
  std::filesystem::create_symlink("file.csv", at("d/link.csv"));
  std::filesystem::create_directory_symlink("sub", at("d/dirlink"));
  ASSERT_EQ(::mkfifo(at("d/fifo.csv").c_str(), 0666), 0);
  // The byte 0xFC occurs nowhere in valid UTF-8, so the name has to come back byte for byte,
  // without conversion. The hex escape ends at the dot, which is not a hex digit.
  dir_.write("d/\xFC.csv", "non-UTF-8 name");

  const std::map<std::string, EntryType> expected = {
      {"file.csv", EntryType::kRegularFile}, {"sub", EntryType::kDirectory},
      {"link.csv", EntryType::kLink},        {"dirlink", EntryType::kLink},
      {"fifo.csv", EntryType::kOther},       {"\xFC.csv", EntryType::kRegularFile},
  };
  // Comparing whole maps also proves that nothing extra is reported, such as "." or "..".
  EXPECT_EQ(list_all(fs_, at("d")), expected);
  EXPECT_TRUE(list_all(fs_, at("d/sub")).empty());
  // A link to a directory is followed only where it is the start of a walk.
  std::filesystem::create_directory_symlink("d", at("link_to_d"));
  std::unique_ptr<DirectoryListing> through_link;
  EXPECT_EQ(fs_.open_directory(at("link_to_d"), &through_link), IoError::from_os(ENOTDIR));
  // open_start_directory() accepts the very link that open_directory() has just refused, which
  // lets a user name a linked directory as the start while links met during the walk stay closed.
  ASSERT_EQ(fs_.open_start_directory(at("link_to_d"), &through_link), std::nullopt);
  EXPECT_NE(through_link, nullptr);
}

TEST_F(PosixFileSystemTest, ListingEndsAndStaysEnded) {
  dir_.write("d/only", "");
  std::unique_ptr<DirectoryListing> listing;
  ASSERT_EQ(fs_.open_directory(at("d"), &listing), std::nullopt);
  ListedEntry entry;
  IoError error = IoError::write_zero();
  ASSERT_EQ(listing->next(&entry, &error), DirectoryListing::Next::kEntry);
  EXPECT_EQ(entry.name, "only");
  EXPECT_EQ(listing->next(&entry, &error), DirectoryListing::Next::kEnd);
  // Asking again after the end must give the end again, not an error or the first entry once more.
  EXPECT_EQ(listing->next(&entry, &error), DirectoryListing::Next::kEnd);
}

TEST_F(PosixFileSystemTest, OpenDirectoryFailures) {
  dir_.write("file", "x");
  std::unique_ptr<DirectoryListing> listing;
  EXPECT_EQ(fs_.open_directory(at("missing"), &listing), IoError::from_os(ENOENT));
  EXPECT_EQ(fs_.open_directory(at("file"), &listing), IoError::from_os(ENOTDIR));
  EXPECT_EQ(listing, nullptr);
}

TEST_F(PosixFileSystemTest, ListingsDoNotLeakDescriptors) {
  // Each listing holds one descriptor while it lives and none afterwards.
  dir_.write("d/a", "");
  // dup() returns the lowest free descriptor, so this number serves as a probe. If the loop below
  // left a descriptor open, it would take this slot and the second probe would come out higher.
  const int before = ::dup(0);
  ::close(before);
  // Each round has a listing open while it reads one file and creates another in the same
  // directory. All three objects go out of scope at the end of the round.
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<DirectoryListing> listing;
    ASSERT_EQ(fs_.open_directory(at("d"), &listing), std::nullopt);
    std::string content;
    ASSERT_EQ(read_whole(fs_, at("d/a"), &content), std::nullopt);
    std::unique_ptr<WritableFile> file;
    ASSERT_EQ(fs_.create_file(at("d/b"), &file), std::nullopt);
  }
  const int after = ::dup(0);
  ::close(after);
  EXPECT_EQ(after, before);
}

// Names inside an open listing are opened relative to it: the results must be
// those of opening by the whole path, and a closed listing must be forgotten,
// or a later listing that gets the same descriptor would answer for it.
TEST_F(PosixFileSystemTest, OpensInsideOpenListingsLikeByPath) {
  dir_.write("a/x.csv", "in a");
  dir_.write("a/sub/y.csv", "in a/sub");
  dir_.write("b/x.csv", "in b");
  std::string content;
  {
    std::unique_ptr<DirectoryListing> a;
    ASSERT_EQ(fs_.open_directory(at("a"), &a), std::nullopt);
    ASSERT_EQ(read_whole(fs_, at("a/x.csv"), &content), std::nullopt);
    EXPECT_EQ(content, "in a");
    // This name lies outside the open listing although its last component is the same as in "a".
    // Matching on the file name alone would give "in a".
    ASSERT_EQ(read_whole(fs_, at("b/x.csv"), &content), std::nullopt);
    EXPECT_EQ(content, "in b");
    EXPECT_EQ(read_whole(fs_, at("a/missing.csv"), &content), IoError::from_os(ENOENT));
    EXPECT_EQ(read_whole(fs_, at("a/sub"), &content), IoError::from_os(EISDIR));

    std::unique_ptr<DirectoryListing> sub;
    ASSERT_EQ(fs_.open_directory(at("a/sub"), &sub), std::nullopt);
    // The directory is listed a second time while the first listing of it is still open.
    // Afterwards y.csv must still open correctly, so the end of one listing may not disturb the
    // other.
    EXPECT_EQ(list_all(fs_, at("a/sub")),
              (std::map<std::string, EntryType>{{"y.csv", EntryType::kRegularFile}}));
    ASSERT_EQ(read_whole(fs_, at("a/sub/y.csv"), &content), std::nullopt);
    EXPECT_EQ(content, "in a/sub");
    std::unique_ptr<DirectoryListing> not_a_directory;
    EXPECT_EQ(fs_.open_directory(at("a/x.csv"), &not_a_directory), IoError::from_os(ENOTDIR));
  }
  // The next listing takes the lowest free descriptor: the one "a" had.
  std::unique_ptr<DirectoryListing> b;
  ASSERT_EQ(fs_.open_directory(at("b"), &b), std::nullopt);
  // If the closed listing of "a" were still remembered, its old descriptor number would now stand
  // for "b", and this read would return "in b".
  ASSERT_EQ(read_whole(fs_, at("a/x.csv"), &content), std::nullopt);
  EXPECT_EQ(content, "in a");
  ASSERT_EQ(read_whole(fs_, at("b/x.csv"), &content), std::nullopt);
  EXPECT_EQ(content, "in b");
}

// Uses lstat, so a link that survived shows up as a link and not as its target. ASSERT needs a
// function returning void, hence EXPECT here; on failure the caller gets the zeroed struct.
struct stat lstat_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

TEST_F(PosixFileSystemTest, CreateReplacesLinksSpecialFilesAndSharedFilesNeverWritingThrough) {
  std::filesystem::create_directory(at("outside"));
  struct Case {
    const char* name;
    // Puts the obstacle at the given path, which must not exist yet.
    std::function<void(const std::filesystem::path&)> plant;
  };
  const Case cases[] = {
      {"link to a file",
       [&](const std::filesystem::path& p) {
         std::filesystem::create_symlink(at("outside/victim"), p);
       }},
      {"dangling link",
       [&](const std::filesystem::path& p) {
         std::filesystem::create_symlink(at("outside/new"), p);
       }},
      {"hard link",
       [&](const std::filesystem::path& p) {
         std::filesystem::create_hard_link(at("outside/victim"), p);
       }},
      {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh in each round, so that damage done in one case cannot hide or cause a failure
    // in the next.
    std::ofstream(at("outside/victim"), std::ios::trunc) << "someone's data";
    // The pointer difference is the index of the case, giving log_0 to log_3, so no case meets the
    // file that an earlier one left.
    const auto log = at(std::string("log_") + std::to_string(&c - cases));
    c.plant(log);
    std::unique_ptr<WritableFile> file;
    ASSERT_EQ(fs_.create_file(log, &file), std::nullopt);
    const std::string_view pieces[] = {"line\n"};
    ASSERT_EQ(file->write_all(pieces), std::nullopt);
    // Closing explicitly hands back the result of the close, which a mere reset() of the pointer
    // could not do.
    ASSERT_EQ(file->close(), std::nullopt);
    const struct stat info = lstat_of(log);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // Matters for the hard link case: the new file must be an inode of its own. Truncating the
    // shared file in place would leave the count at 2 and destroy the victim's content.
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(converter::testing::read_bytes(log), "line\n");
    EXPECT_EQ(converter::testing::read_bytes(at("outside/victim")), "someone's data");
    // Creating through the dangling link would have brought this file into being.
    EXPECT_FALSE(std::filesystem::exists(at("outside/new")));
  }
  // A directory stays and fails the call.
  std::filesystem::create_directory(at("dir"));
  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(fs_.create_file(at("dir"), &file), IoError::from_os(EISDIR));
  EXPECT_TRUE(std::filesystem::is_directory(at("dir")));
}

/// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    names.push_back(item.path().filename().string());
  }
  // directory_iterator gives no fixed order, and callers compare these lists with ==, so sorting
  // is what makes the comparison stable.
  std::sort(names.begin(), names.end());
  return names;
}

/// The spool files' names in `dir`: "Zusammenfassung.<random>.tmp".
std::vector<std::string> spool_names_in(const std::filesystem::path& dir) {
  std::vector<std::string> spools;
  for (const std::string& name : names_in(dir)) {
    if (name.starts_with("Zusammenfassung.") && name.ends_with(".tmp")) spools.push_back(name);
  }
  return spools;
}

/// Spool files unnamed until published (where the file system offers that),
/// and named from the start (where it does not). Whichever way, a spool file
/// replaces whatever stands at its target and never leaves its name behind.
class PosixSpoolFileTest : public PosixFileSystemTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool unnamed() const { return GetParam(); }

  // A separate instance beside the inherited fs_. googletest sets the parameter before it
  // constructs the fixture, so GetParam() may be used in a member initializer.
  std::unique_ptr<FileSystem> spool_fs_ =
      make_posix_file_system(PosixFileSystemOptions{.unnamed_spool_files = GetParam()});
};

INSTANTIATE_TEST_SUITE_P(BothWays, PosixSpoolFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Unnamed" : "Named";
                         });

TEST_P(PosixSpoolFileTest, PublishedOverWhateverStandsThereAndNeverLeftBehind) {
  // The spool file is created in the working directory and the publish targets are relative names,
  // so both land in the temporary directory only while this object lives.
  converter::testing::ScopedCwd cwd(dir_.path());
  FileSystem& fs = *spool_fs_;
  std::filesystem::create_directory(at("outside"));
  std::ofstream(at("outside/victim")) << "someone's data";
  std::filesystem::create_symlink(at("outside/victim"), at("summary.csv"));
  std::filesystem::create_directory(at("dir.csv"));
  EXPECT_EQ(fs.check_replaceable(at("summary.csv")), std::nullopt);
  EXPECT_EQ(fs.check_replaceable(at("missing.csv")), std::nullopt);
  // Three names stand here: "outside", "summary.csv" and "dir.csv". The counts further down are
  // relative to this list.
  const std::vector<std::string> before = names_in(dir_.path());

  std::unique_ptr<SpoolFile> spool;
  ASSERT_EQ(fs.create_spool_file("Zusammenfassung", &spool), std::nullopt);
  // Unnamed on this file system (ext4, tmpfs); else under a name that is
  // never a candidate input.
  EXPECT_EQ(spool_names_in(dir_.path()).size(), unnamed() ? 0u : 1u);
  EXPECT_EQ(names_in(dir_.path()).size(), before.size() + (unnamed() ? 0 : 1));
  const std::string_view pieces[] = {"abc", "", "defgh"};
  // The spool file now holds "abcdefgh". Cutting it to 4 leaves "abcd", and appending "X" must
  // give "abcdX": the write has to continue at the new end, as staying at offset 8 would leave a
  // gap of zero bytes.
  ASSERT_EQ(spool->append(pieces), std::nullopt);
  ASSERT_EQ(spool->truncate(4), std::nullopt);
  const std::string_view more[] = {"X"};
  ASSERT_EQ(spool->append(more), std::nullopt);
  char buffer[16];
  std::size_t got = 0;
  // Reading from offset 2 of the 5 bytes gives "cdX", fewer than the 16 asked for. A short read at
  // the end is a success, and got tells the length.
  ASSERT_EQ(spool->read_at(2, buffer, sizeof buffer, &got), std::nullopt);
  EXPECT_EQ(std::string_view(buffer, got), "cdX");
  // Offset 5 is exactly the end: the call succeeds with 0 bytes.
  ASSERT_EQ(spool->read_at(5, buffer, sizeof buffer, &got), std::nullopt);
  EXPECT_EQ(got, 0u);

  // Published over a link: the link is replaced, its target left alone.
  ASSERT_EQ(spool->publish("summary.csv"), std::nullopt);
  spool.reset();
  EXPECT_TRUE(S_ISREG(lstat_of(at("summary.csv")).st_mode));
  EXPECT_EQ(converter::testing::read_bytes(at("summary.csv")), "abcdX");
  EXPECT_EQ(converter::testing::read_bytes(at("outside/victim")), "someone's data");
  // The list is unchanged because summary.csv already stood there as a link, and a named spool
  // file must have given up its temporary name.
  EXPECT_EQ(names_in(dir_.path()), before);

  // Published where nothing stands, over a file, or not at all.
  for (const char* target : {"new.csv", "summary.csv", ""}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(fs.create_spool_file("Zusammenfassung", &spool), std::nullopt);
    // Each file holds its own target name, so the later check shows that this round's content
    // arrived. For summary.csv it replaces "abcdX".
    const std::string_view content[] = {target};
    ASSERT_EQ(spool->append(content), std::nullopt);
    if (*target != '\0') {
      ASSERT_EQ(spool->publish(target), std::nullopt);
    }
    // For the empty target nothing was published, and destroying the object alone has to remove
    // the spool file.
    spool.reset();
    if (*target != '\0') {
      EXPECT_EQ(converter::testing::read_bytes(at(target)), target);
    }
    EXPECT_EQ(spool_names_in(dir_.path()), std::vector<std::string>{});
  }
  EXPECT_EQ(names_in(dir_.path()).size(), before.size() + 1);  // new.csv

  // A failed publish leaves nothing of the spool file behind.
  for (const auto& [target, error] : {std::pair{"dir.csv", EISDIR}, {"missing/x.csv", ENOENT}}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(fs.create_spool_file("Zusammenfassung", &spool), std::nullopt);
    const std::string_view content[] = {"data"};
    ASSERT_EQ(spool->append(content), std::nullopt);
    // Publishing over a directory and into a missing directory both fail at this step, after the
    // data was written. The cleanup checked next must work from that state too.
    EXPECT_EQ(spool->publish(target), IoError::from_os(error));
    spool.reset();
    EXPECT_EQ(spool_names_in(dir_.path()), std::vector<std::string>{});
  }
  EXPECT_EQ(names_in(dir_.path()).size(), before.size() + 1);
  EXPECT_TRUE(std::filesystem::is_directory(at("dir.csv")));
}

TEST_F(PosixFileSystemTest, ReplacingIsRefusedWhereWritingInPlaceWouldBe) {
  std::filesystem::create_directory(at("dir"));
  EXPECT_EQ(fs_.check_replaceable(at("dir")), IoError::from_os(EISDIR));
  // Replacing a file by renaming needs write permission on the directory only, so the system would
  // not protect a read-only file by itself. The refusal has to come from check_replaceable().
  std::ofstream(at("read_only")) << "old";
  ::chmod(at("read_only").c_str(), 0444);
  // Root may write any file, as it could write in place.
  EXPECT_EQ(fs_.check_replaceable(at("read_only")),
            ::geteuid() == 0 ? std::nullopt : std::optional<IoError>(IoError::from_os(EACCES)));
}

TEST_F(PosixFileSystemTest, CreateTruncatesAndWritesEveryPieceInOrder) {
  dir_.write("out.csv", std::string(10000, 'o'));
  std::unique_ptr<WritableFile> file;
  ASSERT_EQ(fs_.create_file(at("out.csv"), &file), std::nullopt);
  const std::string big = pattern_bytes(5 * 1024 * 1024);
  // The empty pieces must be passed over without ending the write or shifting what follows. The
  // total is 4 + 18 + 5242880 + 4 = 5242906 bytes.
  const std::string_view pieces[] = {"head", "", "[Bewegungsdaten]\r\n", big, "", "tail"};
  ASSERT_EQ(file->write_all(pieces), std::nullopt);
  file.reset();
  EXPECT_TRUE(converter::testing::read_bytes(at("out.csv")) ==
              "head[Bewegungsdaten]\r\n" + big + "tail");

  // Truncation: the new content is shorter than the old one.
  ASSERT_EQ(fs_.create_file(at("out.csv"), &file), std::nullopt);
  const std::string_view nothing[] = {""};
  ASSERT_EQ(file->write_all(nothing), std::nullopt);
  // One empty piece and no pieces at all both succeed. Having no byte to write must not be taken
  // for a write that made no progress.
  ASSERT_EQ(file->write_all({}), std::nullopt);
  file.reset();
  EXPECT_EQ(converter::testing::read_bytes(at("out.csv")), "");
}

TEST_F(PosixFileSystemTest, WritesMorePiecesThanOneSystemCallTakes) {
  std::vector<std::string> owned;
  // One writev() call accepts at most IOV_MAX pieces. Three full batches and 5 more make the
  // writer split the list and finish with a partial batch; with an IOV_MAX of 1024 that is 3077
  // pieces.
  for (int i = 0; i < 3 * IOV_MAX + 5; ++i) owned.push_back(std::to_string(i) + ";");
  // These views point into the strings in owned, which must not be changed or grown from here on.
  std::vector<std::string_view> pieces(owned.begin(), owned.end());
  std::string expected;
  for (const auto& piece : owned) expected += piece;

  std::unique_ptr<WritableFile> file;
  ASSERT_EQ(fs_.create_file(at("many"), &file), std::nullopt);
  ASSERT_EQ(file->write_all(pieces), std::nullopt);
  // The second call must continue where the first one ended, so the file holds the whole sequence
  // twice.
  ASSERT_EQ(file->write_all(pieces), std::nullopt);
  file.reset();
  EXPECT_EQ(converter::testing::read_bytes(at("many")), expected + expected);
}

TEST_F(PosixFileSystemTest, CreateAndWriteFailuresCarryTheSystemError) {
  std::filesystem::create_directory(at("dir"));
  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(fs_.create_file(at("dir"), &file), IoError::from_os(EISDIR));
  EXPECT_EQ(fs_.create_file(at("missing/out.csv"), &file), IoError::from_os(ENOENT));
  EXPECT_EQ(file, nullptr);

  // A write beyond the file size limit fails with the system's error. (The
  // signal is ignored here as the program ignores it.)
  ASSERT_EQ(fs_.create_file(at("limited"), &file), std::nullopt);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process. Only with the signal ignored does the write return EFBIG.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. Keeping the hard limit is what allows an unprivileged process
  // to raise the soft one again.
  const rlimit limit{4, old_limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string_view pieces[] = {"header", "data"};
  // The two pieces are 10 bytes against a limit of 4. The system may first accept the part that
  // fits, and then write_all() has to carry on to meet the error. The result is kept and checked
  // only after the limit is restored, since the limit covers every file the process writes, a test
  // report included.
  const auto error = file->write_all(pieces);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error, IoError::from_os(EFBIG));
}

// Provides a directory chain too long for any single system call, so operations have to reach it
// in steps.
class PosixLongPathTest : public PosixFileSystemTest {
 protected:
  void SetUp() override {
    // 90 levels of 99-byte names: about 9000 bytes, more than twice PATH_MAX.
    deep_ = converter::testing::make_deep_directories(dir_.path(), std::string(99, 'n'), 90);
    // A fatal failure in SetUp() keeps the test body from running, so the tests cannot pass by
    // accident on a path that is short enough for ordinary calls.
    ASSERT_GT(deep_.size(), 8000u);
  }

  std::string deep_;
};

TEST_F(PosixLongPathTest, EveryOperationWorksBelowPathMax) {
  converter::testing::ScopedCwd cwd(dir_.path());
  const std::string relative = "./" + deep_;
  // An ordinary ofstream could not open this path, as the system refuses it with ENAMETOOLONG,
  // hence the helper. For the same reason out.csv is read back through fs_ further down.
  converter::testing::write_deep_file(dir_.path(), deep_ + "/in.csv", "deep bytes");

  std::string content;
  ASSERT_EQ(read_whole(fs_, relative + "/in.csv", &content), std::nullopt);
  EXPECT_EQ(content, "deep bytes");

  EntryType type = EntryType::kOther;
  ASSERT_EQ(fs_.entry_type(relative + "/in.csv", &type), std::nullopt);
  EXPECT_EQ(type, EntryType::kRegularFile);
  ASSERT_EQ(fs_.entry_type(relative, &type), std::nullopt);
  EXPECT_EQ(type, EntryType::kDirectory);

  std::unique_ptr<WritableFile> file;
  ASSERT_EQ(fs_.create_file(relative + "/out.csv", &file), std::nullopt);
  const std::string_view pieces[] = {"written ", "deep"};
  ASSERT_EQ(file->write_all(pieces), std::nullopt);
  file.reset();
  ASSERT_EQ(read_whole(fs_, relative + "/out.csv", &content), std::nullopt);
  EXPECT_EQ(content, "written deep");

  const std::map<std::string, EntryType> expected = {{"in.csv", EntryType::kRegularFile},
                                                     {"out.csv", EntryType::kRegularFile}};
  EXPECT_EQ(list_all(fs_, relative), expected);
  // A trailing slash must not turn into an empty last component when the path is taken apart.
  EXPECT_EQ(list_all(fs_, relative + "/"), expected);
}

TEST_F(PosixLongPathTest, AbsoluteLongPathsAndMissingComponents) {
  converter::testing::write_deep_file(dir_.path(), deep_ + "/in.csv", "abs");
  std::string content;
  ASSERT_EQ(read_whole(fs_, dir_.path() / deep_ / "in.csv", &content), std::nullopt);
  EXPECT_EQ(content, "abs");

  // A component missing early in the path fails like a short path would.
  std::string broken = deep_;
  // Overwrites three characters of the first directory name and keeps the length, so the path is
  // still too long for one call and the failure comes while walking it. The result must be ENOENT
  // and not ENAMETOOLONG.
  broken.replace(0, 3, "xyz");
  EXPECT_EQ(read_whole(fs_, dir_.path() / broken / "in.csv", &content), IoError::from_os(ENOENT));
  EntryType type;
  // Here every directory exists and only the last name is missing, so the error comes from the
  // final step of the walk and not from its beginning.
  EXPECT_EQ(fs_.entry_type(dir_.path() / deep_ / "missing", &type), IoError::from_os(ENOENT));
}

}  // namespace
}  // namespace converter::platform
