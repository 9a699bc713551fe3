#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/candidate_files.h"
#include "platform/entry_type_win32.h"
#include "platform/file_system.h"
#include "platform/file_system_win32.h"
#include "platform/held_file_win32.h"
#include "testing/child_test_win32.h"
#include "testing/file_system_checks.h"
#include "testing/held_files_win32.h"
#include "testing/temp_dir.h"
#include "testing/wine_win32.h"

namespace converter::platform {
namespace {

using converter::testing::list_all;
using converter::testing::pattern_bytes;
using converter::testing::read_bytes;
using converter::testing::read_whole;
using converter::testing::ScopedCwd;
using converter::testing::TempDir;

IoError os(DWORD code) { return IoError::from_os(static_cast<int>(code)); }

/// Owns a handle opened by a test; closed when the test is done with it.
struct TestHandle {
  explicit TestHandle(HANDLE h) : handle(h) {}
  ~TestHandle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  TestHandle(const TestHandle&) = delete;
  TestHandle& operator=(const TestHandle&) = delete;
  bool valid() const { return handle != INVALID_HANDLE_VALUE; }
  HANDLE handle;
};

/// Creates a file with the given attributes and content through the Win32 API.
void create_with_attributes(const std::filesystem::path& path, DWORD attributes,
                            std::string_view content = "") {
  TestHandle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
  ASSERT_TRUE(file.valid()) << "cannot create " << path.string() << ": " << ::GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.handle, content.data(), static_cast<DWORD>(content.size()), &written,
                          nullptr));
}

class Win32FileSystemTest : public ::testing::Test {
 protected:
  std::filesystem::path at(const std::wstring& relative) const { return dir_.path() / relative; }

  TempDir dir_;
  FileSystem& fs_ = real_file_system();
};

TEST(EntryTypeWin32Test, NameSurrogateReparsePointsAreLinksEverythingElseGoesByTheDirectoryBit) {
  constexpr std::uint32_t kSymlinkTag = 0xA000000C;   // IO_REPARSE_TAG_SYMLINK
  constexpr std::uint32_t kJunctionTag = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
  constexpr std::uint32_t kDedupTag = 0x80000013;     // IO_REPARSE_TAG_DEDUP
  constexpr std::uint32_t kCloudTag = 0x9000001A;     // IO_REPARSE_TAG_CLOUD_1
  const struct {
    std::uint32_t attributes;
    std::uint32_t tag;
    EntryType expected;
  } cases[] = {
      {FILE_ATTRIBUTE_NORMAL, 0, EntryType::kRegularFile},
      {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 0,
       EntryType::kRegularFile},
      {FILE_ATTRIBUTE_DIRECTORY, 0, EntryType::kDirectory},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0, EntryType::kDirectory},
      // Symbolic links to files and directories, and junctions.
      {FILE_ATTRIBUTE_REPARSE_POINT, kSymlinkTag, EntryType::kLink},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, kSymlinkTag, EntryType::kLink},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, kJunctionTag, EntryType::kLink},
      // Reparse points that are no name surrogates count by the directory bit.
      {FILE_ATTRIBUTE_REPARSE_POINT, kDedupTag, EntryType::kRegularFile},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, kCloudTag, EntryType::kDirectory},
      // A tag means nothing without the reparse-point bit.
      {FILE_ATTRIBUTE_NORMAL, kSymlinkTag, EntryType::kRegularFile},
      {FILE_ATTRIBUTE_DIRECTORY, kJunctionTag, EntryType::kDirectory},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_type_from_attributes(c.attributes, c.tag), c.expected)
        << std::hex << c.attributes << " " << c.tag;
  }
}

TEST(EntryTypeWin32Test, ListedFoldersThatAreHiddenAndSystemAreNotEntered) {
  const struct {
    std::uint32_t attributes;
    EntryType expected;
  } cases[] = {
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, EntryType::kOther},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, EntryType::kDirectory},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM, EntryType::kDirectory},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, EntryType::kRegularFile},
      {FILE_ATTRIBUTE_DIRECTORY, EntryType::kDirectory},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listed_entry_type(c.attributes, 0), c.expected) << std::hex << c.attributes;
  }
  // A link stays a link, whatever its attributes.
  EXPECT_EQ(listed_entry_type(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT,
                              0xA0000003),
            EntryType::kLink);
}

TEST_F(Win32FileSystemTest, ReadsFilesByteForByte) {
  // Empty, tiny, exactly the first buffer size, and several megabytes with every byte value.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{64 * 1024},
                           std::size_t{64 * 1024 + 1}, std::size_t{3 * 1024 * 1024 + 17}}) {
    const std::string bytes = pattern_bytes(size);
    dir_.write("f.bin", bytes);
    std::string content;
    ASSERT_EQ(read_whole(fs_, at(L"f.bin"), &content), std::nullopt) << size;
    EXPECT_EQ(content.size(), size);
    EXPECT_TRUE(content == bytes) << size;
  }
}

TEST_F(Win32FileSystemTest, ReadingLeavesOtherProcessesEveryAccess) {
  dir_.write("in.csv", "shared");
  const std::wstring path = at(L"in.csv").native();
  std::string content;
  {
    // Another program has the file open for writing and deleting: reading must
    // share both, or it fails with a sharing violation.
    TestHandle writer(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer.valid());
    ASSERT_EQ(read_whole(fs_, path, &content), std::nullopt);
    EXPECT_EQ(content, "shared");
  }
  {
    // Another program lets others read only: reading must not ask for more.
    TestHandle reader(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader.valid());
    ASSERT_EQ(read_whole(fs_, path, &content), std::nullopt);
    EXPECT_EQ(content, "shared");
  }
  // Nothing of the read stays open: the file can be replaced and removed at once.
  EXPECT_TRUE(::DeleteFileW(path.c_str()));
}

TEST_F(Win32FileSystemTest, WrittenFilesStayOpenToOthers) {
  std::unique_ptr<WritableFile> file;
  ASSERT_EQ(fs_.create_file(at(L"log.txt"), &file), std::nullopt);
  const std::string_view first[] = {"line 1\n"};
  ASSERT_EQ(file->write_all(first), std::nullopt);

  // A viewer reads the log while it is written, and the reading pass reads it too.
  const std::wstring path = at(L"log.txt").native();
  TestHandle viewer(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(viewer.valid()) << ::GetLastError();
  std::string content;
  ASSERT_EQ(read_whole(fs_, path, &content), std::nullopt);
  EXPECT_EQ(content, "line 1\n");
  // Another writer is not locked out either.
  TestHandle writer(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(writer.valid()) << ::GetLastError();
  // And the file may be renamed away while it is open.
  EXPECT_TRUE(::MoveFileW(path.c_str(), at(L"moved.txt").c_str())) << ::GetLastError();
}

TEST_F(Win32FileSystemTest, CreateTruncatesAndWritesEveryPieceInOrder) {
  dir_.write("out.csv", std::string(10000, 'o'));
  std::unique_ptr<WritableFile> file;
  ASSERT_EQ(fs_.create_file(at(L"out.csv"), &file), std::nullopt);
  const std::string big = pattern_bytes(5 * 1024 * 1024);
  const std::string_view pieces[] = {"head", "", "[Bewegungsdaten]\r\n", big, "", "tail"};
  ASSERT_EQ(file->write_all(pieces), std::nullopt);
  file.reset();
  EXPECT_TRUE(read_bytes(at(L"out.csv")) == "head[Bewegungsdaten]\r\n" + big + "tail");

  ASSERT_EQ(fs_.create_file(at(L"out.csv"), &file), std::nullopt);
  ASSERT_EQ(file->write_all({}), std::nullopt);
  file.reset();
  EXPECT_EQ(read_bytes(at(L"out.csv")), "");
}

TEST_F(Win32FileSystemTest, HiddenAndSystemFilesAreTruncatedToo) {
  // CREATE_ALWAYS would refuse these; an old summary or log file may carry them.
  for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM}}) {
    const auto path = at(L"old_" + std::to_wstring(attributes) + L".csv");
    create_with_attributes(path, attributes, "old content that is longer");
    std::unique_ptr<WritableFile> file;
    ASSERT_EQ(fs_.create_file(path, &file), std::nullopt) << attributes;
    const std::string_view pieces[] = {"new"};
    ASSERT_EQ(file->write_all(pieces), std::nullopt);
    file.reset();
    EXPECT_EQ(read_bytes(path), "new");
  }
}

TEST_F(Win32FileSystemTest, FailuresCarryTheWindowsErrorCode) {
  std::filesystem::create_directory(at(L"dir"));
  std::string content;
  EXPECT_EQ(read_whole(fs_, at(L"missing.csv"), &content), os(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(read_whole(fs_, at(L"missing\\a.csv"), &content), os(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(read_whole(fs_, at(L"dir"), &content), os(ERROR_ACCESS_DENIED));

  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(fs_.create_file(at(L"dir"), &file), os(ERROR_ACCESS_DENIED));
  EXPECT_EQ(fs_.create_file(at(L"missing\\out.csv"), &file), os(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(file, nullptr);

  EntryType type;
  EXPECT_EQ(fs_.entry_type(at(L"missing"), &type), os(ERROR_FILE_NOT_FOUND));
  std::unique_ptr<DirectoryListing> listing;
  EXPECT_EQ(fs_.open_directory(at(L"missing"), &listing), os(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(listing, nullptr);
}

/// The names in `dir` that start with "Zusammenfassung": spool files, where
/// no summary was published.
std::vector<std::wstring> spool_files(const std::filesystem::path& dir) {
  std::vector<std::wstring> found;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    std::wstring name = item.path().filename().wstring();
    if (name.starts_with(L"Zusammenfassung")) found.push_back(std::move(name));
  }
  return found;
}

TEST_F(Win32FileSystemTest, SpoolFileIsDeletedOnCloseUntilPublishedOverAnExistingHiddenFile) {
  converter::testing::ScopedCwd cwd(dir_.path());
  create_with_attributes(at(L"summary.csv"), FILE_ATTRIBUTE_HIDDEN, "old content");
  EXPECT_EQ(fs_.check_replaceable(at(L"summary.csv")), std::nullopt);
  EXPECT_EQ(fs_.check_replaceable(at(L"missing.csv")), std::nullopt);
  auto spool_names = [&] { return spool_files(dir_.path()).size(); };

  std::unique_ptr<SpoolFile> spool;
  ASSERT_EQ(fs_.create_spool_file("Zusammenfassung", &spool), std::nullopt);
  const auto spooled = spool_files(dir_.path());
  ASSERT_EQ(spooled.size(), 1u);
  EXPECT_TRUE(spooled[0].starts_with(L"Zusammenfassung.") && spooled[0].ends_with(L".tmp"))
      << spooled[0];
  // The file is marked for deletion when its handle closes, however the
  // process ends; on Windows a file whose deletion is pending opens for no
  // one, although the spool handle shares every access. Wine opens it anyway
  // and shows the mark only when the file goes (SpoolFileOfAKilledProcessIsGone).
  {
    TestHandle other(::CreateFileW(at(spooled[0]).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    const DWORD code = ::GetLastError();
    if (other.valid()) {
      EXPECT_TRUE(testing::under_wine()) << "the spool file is not marked for deletion";
    } else {
      EXPECT_EQ(code, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
  }
  const std::string_view pieces[] = {"abc", "defgh"};
  ASSERT_EQ(spool->append(pieces), std::nullopt);
  ASSERT_EQ(spool->truncate(4), std::nullopt);
  char buffer[16];
  std::size_t got = 0;
  ASSERT_EQ(spool->read_at(1, buffer, sizeof buffer, &got), std::nullopt);
  EXPECT_EQ(std::string_view(buffer, got), "bcd");
  // An append after a read goes on at the end, not where the read stopped.
  ASSERT_EQ(spool->read_at(0, buffer, 1, &got), std::nullopt);
  const std::string_view more[] = {"X"};
  ASSERT_EQ(spool->append(more), std::nullopt);
  ASSERT_EQ(spool->publish(at(L"summary.csv")), std::nullopt);
  spool.reset();
  EXPECT_EQ(read_bytes(at(L"summary.csv")), "abcdX");
  EXPECT_EQ(spool_names(), 0u);

  // Not published, or refused by a folder at the name: removed.
  ASSERT_EQ(fs_.create_spool_file("Zusammenfassung", &spool), std::nullopt);
  spool.reset();
  EXPECT_EQ(spool_names(), 0u);
  std::filesystem::create_directory(at(L"dir.csv"));
  EXPECT_EQ(fs_.check_replaceable(at(L"dir.csv")), os(ERROR_ACCESS_DENIED));
  ASSERT_EQ(fs_.create_spool_file("Zusammenfassung", &spool), std::nullopt);
  EXPECT_NE(spool->publish(at(L"dir.csv")), std::nullopt);
  spool.reset();
  EXPECT_EQ(spool_names(), 0u);
}

/// A fresh directory with an old summary, a closed spool file and an input
/// file, for one way of holding one of them.
struct HeldFileScene {
  HeldFileScene() {
    dir.write("summary.csv", "old");
    dir.write("Zusammenfassung.held.tmp", "new");
    dir.write("input.csv", "input");
  }
  std::filesystem::path at(const std::wstring& name) const { return dir.path() / name; }
  /// Whether the summary holds `content`, and no spool file but the planted one is left.
  void expect_summary(std::string_view content) const {
    EXPECT_EQ(read_bytes(at(L"summary.csv")), content);
    EXPECT_EQ(spool_files(dir.path()), std::vector<std::wstring>{L"Zusammenfassung.held.tmp"});
  }

  TempDir dir;
  FileSystem& fs = real_file_system();
};

/// One way a program holds a file that the converter is about to use.
struct HeldFileCase {
  const char* what;
  const wchar_t* held;  // the name that the other program holds
  DWORD access;
  DWORD share;
  /// The operation on the held file, and its error when the hold outlasts the wait.
  std::function<std::optional<IoError>(HeldFileScene&)> operation;
  DWORD error;
  /// What is on disk after the operation, where it succeeded and where it failed.
  std::function<void(HeldFileScene&)> succeeded;
  std::function<void(HeldFileScene&)> failed;
};

std::vector<HeldFileCase> held_file_cases() {
  auto publish = [](HeldFileScene& scene) -> std::optional<IoError> {
    ScopedCwd cwd(scene.dir.path());
    std::unique_ptr<SpoolFile> spool;
    if (auto error = scene.fs.create_spool_file("Zusammenfassung", &spool)) return error;
    const std::string_view pieces[] = {"new"};
    if (auto error = spool->append(pieces)) return error;
    return spool->publish(scene.at(L"summary.csv"));
  };
  auto summary_is = [](std::string_view content) {
    return [content](HeldFileScene& scene) { scene.expect_summary(content); };
  };
  auto nothing_to_check = [](HeldFileScene&) {};
  return {
      // A scanner looks at the old summary: the rename over it is denied.
      {"old summary held without delete sharing at the rename", L"summary.csv", GENERIC_READ,
       testing::kShareAllButDelete, publish, ERROR_ACCESS_DENIED, summary_is("new"),
       summary_is("old")},
      // Excel holds a summary it has open without sharing writes.
      {"old summary held without write sharing at the check", L"summary.csv",
       GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
       [](HeldFileScene& scene) { return scene.fs.check_replaceable(scene.at(L"summary.csv")); },
       ERROR_SHARING_VIOLATION, summary_is("old"), summary_is("old")},
      // A scanner looks at the spool file just closed, before it is renamed.
      {"temporary held without delete sharing at the rename", L"Zusammenfassung.held.tmp",
       GENERIC_READ, testing::kShareAllButDelete,
       [](HeldFileScene& scene) {
         return move_over(scene.at(L"Zusammenfassung.held.tmp").native(),
                          scene.at(L"summary.csv").native());
       },
       ERROR_SHARING_VIOLATION,
       [](HeldFileScene& scene) {
         EXPECT_EQ(read_bytes(scene.at(L"summary.csv")), "new");
         EXPECT_EQ(spool_files(scene.dir.path()), std::vector<std::wstring>{});
       },
       [](HeldFileScene& scene) { scene.expect_summary("old"); }},
      // An exporter still writes an input file and shares nothing.
      {"input file held without read sharing", L"input.csv", GENERIC_READ | GENERIC_WRITE, 0,
       [](HeldFileScene& scene) -> std::optional<IoError> {
         std::string content;
         if (auto error = read_whole(scene.fs, scene.at(L"input.csv"), &content)) return error;
         EXPECT_EQ(content, "input");
         return std::nullopt;
       },
       ERROR_SHARING_VIOLATION, nothing_to_check, nothing_to_check},
  };
}

TEST(Win32HeldFileTest, AFileHeldForAMomentIsWaitedFor) {
  for (const HeldFileCase& c : held_file_cases()) {
    SCOPED_TRACE(c.what);
    HeldFileScene scene;
    testing::FileHolder holder(scene.at(c.held), c.access, c.share, std::chrono::milliseconds(300));
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(c.operation(scene), std::nullopt);
    c.succeeded(scene);
  }
}

TEST(Win32HeldFileTest, AHoldThatOutlastsTheWaitFailsAsItAlwaysDid) {
  testing::ScopedHeldFileWait wait("200");
  for (const HeldFileCase& c : held_file_cases()) {
    SCOPED_TRACE(c.what);
    HeldFileScene scene;
    // Held until the operation has given up.
    testing::FileHolder holder(scene.at(c.held), c.access, c.share, std::chrono::minutes(10));
    ASSERT_TRUE(holder.holding());
    const testing::Stopwatch stopwatch;
    EXPECT_EQ(c.operation(scene), os(c.error));
    EXPECT_GE(stopwatch.milliseconds(), 200) << "gave up without waiting";
    c.failed(scene);
  }
}

TEST_F(Win32FileSystemTest, ARefusalForGoodIsNotWaitedFor) {
  // The full wait: a refusal that waited would take 5 s.
  testing::ScopedHeldFileWait wait(nullptr);
  ASSERT_EQ(held_file_wait(), std::chrono::milliseconds(5000));
  create_with_attributes(at(L"readonly.csv"), FILE_ATTRIBUTE_READONLY, "keep");
  std::filesystem::create_directory(at(L"dir.csv"));
  const struct {
    const char* what;
    std::function<std::optional<IoError>()> operation;
  } cases[] = {
      {"read-only summary", [&] { return fs_.check_replaceable(at(L"readonly.csv")); }},
      {"directory at the summary's name", [&] { return fs_.check_replaceable(at(L"dir.csv")); }},
      {"directory read as a file",
       [&] {
         std::string content;
         return read_whole(fs_, at(L"dir.csv"), &content);
       }},
  };
  for (const auto& c : cases) {
    const testing::Stopwatch stopwatch;
    EXPECT_EQ(c.operation(), os(ERROR_ACCESS_DENIED)) << c.what;
    // Generous for a loaded machine, and still well below the wait.
    EXPECT_LT(stopwatch.milliseconds(), 4000) << c.what;
  }
}

// Names the directory in which the child process of the next test keeps a
// spool file open until it is killed.
constexpr wchar_t kSpoolChildDirVariable[] = L"ORVIK_TEST_SPOOL_CHILD_DIR";
TEST(Win32SpoolChildTest, HoldsASpoolFileUntilKilled) {
  const std::wstring dir = converter::testing::environment_variable(kSpoolChildDirVariable);
  if (dir.empty()) {
    GTEST_SKIP() << "runs only as the child process of "
                    "Win32FileSystemTest.SpoolFileOfAKilledProcessIsGone";
  }
  ScopedCwd cwd(dir);
  std::unique_ptr<SpoolFile> spool;
  ASSERT_EQ(real_file_system().create_spool_file("Zusammenfassung", &spool), std::nullopt);
  const std::string_view pieces[] = {"Buchungszeile;1\r\n"};
  ASSERT_EQ(spool->append(pieces), std::nullopt);
  create_with_attributes(std::filesystem::path(dir) / L"ready", FILE_ATTRIBUTE_NORMAL);
  // Killed long before this ends; the parent fails if the child ends by itself.
  ::Sleep(90'000);
}

TEST_F(Win32FileSystemTest, SpoolFileOfAKilledProcessIsGone) {
  converter::testing::ChildTest child;
  ASSERT_EQ(child.start(L"Win32SpoolChildTest.HoldsASpoolFileUntilKilled",
                        {{kSpoolChildDirVariable, dir_.path().wstring()}}),
            0u);

  // Generous: a second Wine process on a loaded machine starts slowly.
  const ULONGLONG deadline = ::GetTickCount64() + 60'000;
  while (!std::filesystem::exists(at(L"ready"))) {
    if (DWORD code = 0; child.wait(50, &code)) {
      FAIL() << "the child ended before its spool file was ready, exit code " << code;
    }
    ASSERT_LT(::GetTickCount64(), deadline) << "the child was not ready within 60 s";
  }
  ASSERT_EQ(spool_files(dir_.path()).size(), 1u);

  constexpr UINT kKilled = converter::testing::ChildTest::kKilledExitCode;
  ASSERT_TRUE(::TerminateProcess(child.process(), kKilled)) << ::GetLastError();
  DWORD code = 0;
  ASSERT_TRUE(child.wait(30'000, &code));
  ASSERT_EQ(code, kKilled) << "the child ended by itself";
  EXPECT_EQ(spool_files(dir_.path()), std::vector<std::wstring>{});
}

TEST_F(Win32FileSystemTest, LogFileThatIsAHardLinkIsReplacedNotWrittenThrough) {
  dir_.write("input.csv", "someone's data");
  if (!::CreateHardLinkW(at(L"log.txt").c_str(), at(L"input.csv").c_str(), nullptr)) {
    GTEST_SKIP() << "no hard links here: " << ::GetLastError();
  }
  std::unique_ptr<WritableFile> file;
  ASSERT_EQ(fs_.create_file(at(L"log.txt"), &file), std::nullopt);
  const std::string_view pieces[] = {"log line\n"};
  ASSERT_EQ(file->write_all(pieces), std::nullopt);
  ASSERT_EQ(file->close(), std::nullopt);
  EXPECT_EQ(read_bytes(at(L"input.csv")), "someone's data");
  EXPECT_EQ(read_bytes(at(L"log.txt")), "log line\n");
}

TEST_F(Win32FileSystemTest, ReadOnlyFileIsNotTruncated) {
  create_with_attributes(at(L"readonly.csv"), FILE_ATTRIBUTE_READONLY, "keep");
  auto read_only = [&] {
    const DWORD attributes = ::GetFileAttributesW(at(L"readonly.csv").c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  };
  ASSERT_TRUE(read_only());
  bool enforced = false;
  {
    // Windows always enforces the attribute; Wine run by root, like root on
    // Linux, may write any file.
    TestHandle probe(::CreateFileW(at(L"readonly.csv").c_str(), GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    enforced = !probe.valid();
  }
  RecordProperty("read_only_enforced", enforced ? "yes" : "no");
  std::unique_ptr<WritableFile> file;
  const auto error = fs_.create_file(at(L"readonly.csv"), &file);
  if (enforced) {
    EXPECT_EQ(error, os(ERROR_ACCESS_DENIED));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(read_bytes(at(L"readonly.csv")), "keep");
  }
  file.reset();
  // Either way the attribute stays: creating never clears it to get its way.
  EXPECT_TRUE(read_only());
  // Nor replaced: a read-only summary refuses as writing in place would.
  EXPECT_EQ(fs_.check_replaceable(at(L"readonly.csv")), os(ERROR_ACCESS_DENIED));
}

TEST_F(Win32FileSystemTest, ListingFindsHiddenAndSystemEntriesWithTheirTypes) {
  create_with_attributes(at(L"plain.csv"), FILE_ATTRIBUTE_NORMAL);
  create_with_attributes(at(L"hidden.csv"), FILE_ATTRIBUTE_HIDDEN);
  create_with_attributes(at(L"system.txt"), FILE_ATTRIBUTE_SYSTEM);
  create_with_attributes(at(L"both.csv"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  std::filesystem::create_directory(at(L"sub"));
  ASSERT_TRUE(::SetFileAttributesW(at(L"sub").c_str(), FILE_ATTRIBUTE_HIDDEN));
  dir_.write(L"M\u00fcller.csv", "x");

  const std::map<std::wstring, EntryType> expected = {
      {L"plain.csv", EntryType::kRegularFile},  {L"hidden.csv", EntryType::kRegularFile},
      {L"system.txt", EntryType::kRegularFile}, {L"both.csv", EntryType::kRegularFile},
      {L"sub", EntryType::kDirectory},          {L"M\u00fcller.csv", EntryType::kRegularFile},
  };
  EXPECT_EQ(list_all(fs_, dir_.path()), expected);
  EXPECT_TRUE(list_all(fs_, at(L"sub")).empty());

  EntryType type = EntryType::kOther;
  ASSERT_EQ(fs_.entry_type(at(L"hidden.csv"), &type), std::nullopt);
  EXPECT_EQ(type, EntryType::kRegularFile);
  ASSERT_EQ(fs_.entry_type(at(L"sub"), &type), std::nullopt);
  EXPECT_EQ(type, EntryType::kDirectory);
}

TEST_F(Win32FileSystemTest, ListingEndsAndStaysEnded) {
  dir_.write("d/only", "");
  std::unique_ptr<DirectoryListing> listing;
  ASSERT_EQ(fs_.open_directory(at(L"d"), &listing), std::nullopt);
  ListedEntry entry;
  IoError error = IoError::write_zero();
  ASSERT_EQ(listing->next(&entry, &error), DirectoryListing::Next::kEntry);
  EXPECT_EQ(entry.name, L"only");
  EXPECT_EQ(listing->next(&entry, &error), DirectoryListing::Next::kEnd);
  EXPECT_EQ(listing->next(&entry, &error), DirectoryListing::Next::kEnd);
}

bool is_reparse_point(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

/// Makes `link` a symbolic link to `target`, or says why it cannot.
std::optional<std::string> make_symlink(const std::filesystem::path& link,
                                        const std::filesystem::path& target, bool directory) {
  const DWORD flags = directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // Developer mode lets unprivileged users create links on Windows 10 and later.
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      !::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
    return "symbolic links cannot be created here (error " + std::to_string(::GetLastError()) + ")";
  }
  // Some systems report success without creating anything.
  if (!is_reparse_point(link)) return "symbolic link creation is a no-op here";
  return std::nullopt;
}

/// Makes the empty directory `junction` a directory junction to `target`, or
/// says why it cannot.
std::optional<std::string> make_junction(const std::filesystem::path& junction,
                                         const std::filesystem::path& target) {
  if (!::CreateDirectoryW(junction.c_str(), nullptr))
    return "cannot create the junction's directory";
  // A mount-point reparse buffer: the NT form of the target, then its display form.
  const std::wstring substitute = L"\\??\\" + target.native();
  const std::wstring print = target.native();
  const std::size_t names_bytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<char> buffer(8 + 8 + names_bytes, 0);
  auto put16 = [&](std::size_t offset, std::size_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(buffer.data() + offset, &v, 2);
  };
  const std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, 8 + names_bytes);                             // data length
  put16(8, 0);                                           // substitute name offset
  put16(10, substitute.size() * sizeof(wchar_t));        // substitute name length
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // print name offset
  put16(14, print.size() * sizeof(wchar_t));             // print name length
  std::memcpy(buffer.data() + 16, substitute.data(), substitute.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.data(),
              print.size() * sizeof(wchar_t));

  TestHandle dir(::CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!dir.valid()) return "cannot open the junction's directory";
  DWORD returned = 0;
  if (!::DeviceIoControl(dir.handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                         static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr)) {
    return "junctions cannot be created here (error " + std::to_string(::GetLastError()) + ")";
  }
  if (!is_reparse_point(junction)) return "junction creation is a no-op here";
  return std::nullopt;
}

TEST_F(Win32FileSystemTest, SymbolicLinksAreListedAsLinksAndNeverAsTheirTargets) {
  dir_.write("target/inside.csv", "x");
  dir_.write("file.csv", "x");
  if (auto why = make_symlink(at(L"dirlink"), at(L"target"), true)) GTEST_SKIP() << *why;
  if (auto why = make_symlink(at(L"filelink.csv"), at(L"file.csv"), false)) GTEST_SKIP() << *why;
  const auto listed = list_all(fs_, dir_.path());
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed.at(L"dirlink"), EntryType::kLink);
  EXPECT_EQ(listed.at(L"filelink.csv"), EntryType::kLink);
  EXPECT_EQ(listed.at(L"target"), EntryType::kDirectory);
  EntryType type = EntryType::kOther;
  ASSERT_EQ(fs_.entry_type(at(L"dirlink"), &type), std::nullopt);
  EXPECT_EQ(type, EntryType::kLink);
  // Only the walk's start is listed through a link; a file link is not read.
  std::unique_ptr<DirectoryListing> listing;
  EXPECT_EQ(fs_.open_directory(at(L"dirlink"), &listing), os(681));  // stopped on a link
  EXPECT_EQ(fs_.open_start_directory(at(L"dirlink"), &listing), std::nullopt);
  std::string content;
  EXPECT_EQ(read_whole(fs_, at(L"filelink.csv"), &content), os(681));

  // A link at an output name is replaced; its target stays as it was.
  if (auto why = make_symlink(at(L"log.txt"), at(L"file.csv"), false)) GTEST_SKIP() << *why;
  std::unique_ptr<WritableFile> file;
  ASSERT_EQ(fs_.create_file(at(L"log.txt"), &file), std::nullopt);
  const std::string_view pieces[] = {"log"};
  ASSERT_EQ(file->write_all(pieces), std::nullopt);
  ASSERT_EQ(file->close(), std::nullopt);
  ASSERT_EQ(fs_.entry_type(at(L"log.txt"), &type), std::nullopt);
  EXPECT_EQ(type, EntryType::kRegularFile);
  EXPECT_EQ(read_bytes(at(L"file.csv")), "x");
  EXPECT_EQ(read_bytes(at(L"log.txt")), "log");
}

TEST_F(Win32FileSystemTest, JunctionsAreListedAsLinks) {
  dir_.write("target/inside.csv", "x");
  if (auto why = make_junction(at(L"junction"), at(L"target"))) GTEST_SKIP() << *why;
  const auto listed = list_all(fs_, dir_.path());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed.at(L"junction"), EntryType::kLink);
  EntryType type = EntryType::kOther;
  ASSERT_EQ(fs_.entry_type(at(L"junction"), &type), std::nullopt);
  EXPECT_EQ(type, EntryType::kLink);
}

/// The walk's candidates below the working directory, as path and name.
std::vector<std::pair<std::wstring, std::string>> walk_candidates() {
  const std::vector<std::string> endings = {".csv", ".txt"};
  auto walk = formats::walk_dir(real_file_system(), ".", endings);
  std::vector<std::pair<std::wstring, std::string>> found;
  while (auto entry = walk.next()) found.emplace_back(entry->path().native(), entry->name);
  return found;
}

TEST_F(Win32FileSystemTest, WalkJoinsWithBackslashesAndFindsHiddenFiles) {
  std::filesystem::create_directories(at(L"sub\\deeper"));
  create_with_attributes(at(L"sub\\deeper\\hidden.csv"), FILE_ATTRIBUTE_HIDDEN);
  ScopedCwd cwd(dir_.path());
  const std::vector<std::pair<std::wstring, std::string>> expected = {
      {L".\\sub\\deeper\\hidden.csv", "hidden.csv"}};
  EXPECT_EQ(walk_candidates(), expected);
}

TEST_F(Win32FileSystemTest, SurrogatesInANameAreReadAndNamedLossily) {
  struct Case {
    const char* what;
    std::wstring name;
    std::string logged;
    // NTFS stores any UTF-16 unit; a file system behind Wine stores UTF-8 and
    // refuses or changes an unpaired surrogate.
    bool every_file_system;
  };
  const Case cases[] = {
      {"surrogate pair (U+1F600)", std::wstring{wchar_t{0xD83D}, wchar_t{0xDE00}} + L".csv",
       "\xF0\x9F\x98\x80.csv", true},
      {"unpaired high surrogate", std::wstring(1, wchar_t{0xD800}) + L".csv", "\xEF\xBF\xBD.csv",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    {
      TestHandle file(::CreateFileW((dir.path() / c.name).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.valid() && !c.every_file_system) {
        RecordProperty("unpaired_surrogate", "not stored by this file system");
        continue;
      }
      ASSERT_TRUE(file.valid()) << ::GetLastError();
      DWORD written = 0;
      ASSERT_TRUE(::WriteFile(file.handle, "bytes", 5, &written, nullptr));
    }
    const auto listed = list_all(fs_, dir.path());
    if (listed.count(c.name) == 0 && !c.every_file_system) {
      RecordProperty("unpaired_surrogate", "changed by this file system");
      continue;
    }
    ASSERT_EQ(listed.count(c.name), 1u);

    ScopedCwd cwd(dir.path());
    const auto found = walk_candidates();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, L".\\" + c.name);
    EXPECT_EQ(found[0].second, c.logged);
    std::string content;
    ASSERT_EQ(read_whole(fs_, found[0].first, &content), std::nullopt);
    EXPECT_EQ(content, "bytes");
  }
}

TEST_F(Win32FileSystemTest, PathsLongerThanMaxPathWork) {
  // 30 levels of 20 characters: over 600 characters below the temporary directory.
  std::wstring relative = L".";
  std::wstring absolute = L"\\\\?\\" + dir_.path().native();
  for (int level = 0; level < 30; ++level) {
    relative += L"\\nnnnnnnnnnnnnnnnnnn";
    absolute += L"\\nnnnnnnnnnnnnnnnnnn";
    ASSERT_TRUE(::CreateDirectoryW(absolute.c_str(), nullptr)) << level << ": " << ::GetLastError();
  }
  ASSERT_GT(dir_.path().native().size() + relative.size(), std::size_t{MAX_PATH});
  ScopedCwd cwd(dir_.path());

  std::unique_ptr<WritableFile> file;
  ASSERT_EQ(fs_.create_file(relative + L"\\deep.csv", &file), std::nullopt);
  const std::string_view pieces[] = {"deep ", "bytes"};
  ASSERT_EQ(file->write_all(pieces), std::nullopt);
  file.reset();

  std::string content;
  ASSERT_EQ(read_whole(fs_, relative + L"\\deep.csv", &content), std::nullopt);
  EXPECT_EQ(content, "deep bytes");
  EntryType type = EntryType::kOther;
  ASSERT_EQ(fs_.entry_type(relative, &type), std::nullopt);
  EXPECT_EQ(type, EntryType::kDirectory);
  const std::map<std::wstring, EntryType> expected = {{L"deep.csv", EntryType::kRegularFile}};
  EXPECT_EQ(list_all(fs_, relative), expected);

  const auto found = walk_candidates();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first, relative + L"\\deep.csv");

  // The temporary directory's removal cannot reach this deep; clear it first.
  ASSERT_TRUE(::DeleteFileW((absolute + L"\\deep.csv").c_str()));
  for (int level = 0; level < 30; ++level) {
    ASSERT_TRUE(::RemoveDirectoryW(absolute.c_str())) << ::GetLastError();
    absolute.resize(absolute.rfind(L'\\'));
  }
}

/// Folders and files made through their "\\?\" paths, which Windows takes as
/// they stand, in the working directory. Removed the same way at the end:
/// std::filesystem cannot remove such names, and the temporary directory's
/// cleanup would fail on them.
class ExactNames {
 public:
  ExactNames() : base_(L"\\\\?\\" + std::filesystem::current_path().native() + L"\\") {}
  ~ExactNames() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      const std::wstring path = base_ + it->first;
      if (it->second) {
        ::RemoveDirectoryW(path.c_str());
      } else {
        ::DeleteFileW(path.c_str());
      }
    }
  }
  ExactNames(const ExactNames&) = delete;
  ExactNames& operator=(const ExactNames&) = delete;

  std::wstring exact(const std::wstring& relative) const { return base_ + relative; }

  void folder(const std::wstring& relative) {
    ASSERT_TRUE(::CreateDirectoryW(exact(relative).c_str(), nullptr)) << ::GetLastError();
    made_.emplace_back(relative, true);
  }

  void file(const std::wstring& relative, std::string_view content) {
    TestHandle file(::CreateFileW(exact(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid()) << ::GetLastError();
    made_.emplace_back(relative, false);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.handle, content.data(), static_cast<DWORD>(content.size()),
                            &written, nullptr));
  }

  /// A name that the test makes in another way.
  void made(const std::wstring& relative) { made_.emplace_back(relative, false); }

 private:
  std::wstring base_;
  std::vector<std::pair<std::wstring, bool>> made_;
};

TEST_F(Win32FileSystemTest, NamesThatWin32WouldRewriteAreReadAsListed) {
  // Trailing dots and spaces are stripped by Win32 path parsing, and device
  // names are devices there; through the listing each is an ordinary file.
  ScopedCwd cwd(dir_.path());
  ExactNames names;
  names.folder(L"sub");
  names.folder(L"sub.");
  names.folder(L"x..");
  names.folder(L"space ");
  names.file(L"sub\\a.csv", "in sub");
  names.file(L"sub.\\b.csv", "in sub-dot");
  names.file(L"x..\\c.csv", "in x-dot-dot");
  names.file(L"space \\d.csv", "in space");
  names.file(L"nul.txt", "nul data");
  names.file(L"CON.csv", "con data");
  names.file(L"sub.\\aux.csv", "aux data");

  std::map<std::string, std::vector<std::string>> read;
  for (const auto& [path, name] : walk_candidates()) {
    std::string content;
    ASSERT_EQ(read_whole(fs_, path, &content), std::nullopt) << name;
    read[name].emplace_back(content);
  }
  const std::map<std::string, std::vector<std::string>> expected = {
      {"a.csv", {"in sub"}},     {"b.csv", {"in sub-dot"}}, {"c.csv", {"in x-dot-dot"}},
      {"d.csv", {"in space"}},   {"nul.txt", {"nul data"}}, {"CON.csv", {"con data"}},
      {"aux.csv", {"aux data"}},
  };
  EXPECT_EQ(read, expected);

  // Written files keep such names too, as summaries and the log file do.
  std::unique_ptr<WritableFile> file;
  names.made(L"sub.\\prn.csv");
  ASSERT_EQ(fs_.create_file(L"sub.\\prn.csv", &file), std::nullopt);
  const std::string_view pieces[] = {"printed"};
  ASSERT_EQ(file->write_all(pieces), std::nullopt);
  file.reset();
  std::string content;
  ASSERT_EQ(read_whole(fs_, names.exact(L"sub.\\prn.csv"), &content), std::nullopt);
  EXPECT_EQ(content, "printed");
}

TEST_F(Win32FileSystemTest, RecycleBinAndOtherHiddenSystemFoldersAreNotEntered) {
  // The recycle bin comes first in the walk; its entries keep the deleted files' extensions.
  std::filesystem::create_directories(at(L"$RECYCLE.BIN\\S-1-5-21"));
  dir_.write(L"$RECYCLE.BIN\\$RA1B2C3.csv", "deleted");
  dir_.write(L"$RECYCLE.BIN\\S-1-5-21\\$RX.csv", "deleted");
  ASSERT_TRUE(::SetFileAttributesW(at(L"$RECYCLE.BIN").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  // Only one of the two attributes: read as any other folder.
  dir_.write(L"hidden\\h.csv", "h");
  ASSERT_TRUE(::SetFileAttributesW(at(L"hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
  dir_.write(L"system\\s.csv", "s");
  ASSERT_TRUE(::SetFileAttributesW(at(L"system").c_str(), FILE_ATTRIBUTE_SYSTEM));
  create_with_attributes(at(L"both.csv"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // The start itself may carry both, as a drive's root does.
  ASSERT_TRUE(
      ::SetFileAttributesW(dir_.path().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  const auto listed = list_all(fs_, dir_.path());
  EXPECT_EQ(listed.at(L"$RECYCLE.BIN"), EntryType::kOther);
  ScopedCwd cwd(dir_.path());
  std::vector<std::string> names;
  for (const auto& [path, name] : walk_candidates()) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"both.csv", "h.csv", "s.csv"}));
  ::SetFileAttributesW(dir_.path().c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace converter::platform
