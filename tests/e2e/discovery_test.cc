// End-to-end: which files a run reads, on real directory trees.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace converter::e2e {
namespace {

namespace fs = std::filesystem;
using converter::testing::read_bytes;
using converter::testing::TempDir;

std::vector<std::string> read_names(const RunLog& run) {
  std::vector<std::string> names;
  for (const auto& m : with_prefix(run.messages, "Reading file ")) names.push_back(m.substr(13));
  return names;
}

TEST(DiscoveryTest, NameFiltersAtEveryDepth) {
  // Endings and the summary prefix ignore ASCII case, as Windows does.
  const std::vector<std::string> found = {
      "a.csv",  "b.txt",        ".csv",       "a.CSV",
      "b.Txt",  "LOHN1101.TXT", "EXPORT.CSV", "Zusammenfassun.csv",
      "x.y.txt"};
  const std::vector<std::string> not_found = {"a.csv.bak",
                                              "a.CSVX",
                                              "a",
                                              "Zusammenfassung_1_2.csv",
                                              "zusammenfassung_1_2.csv",
                                              "ZUSAMMENFASSUNG.TXT",
                                              "ZusammenfassungX.txt",
                                              "csv",
                                              "Zusammenfassung.csv"};
  TempDir dir;
  std::vector<std::string> expected = {"log.txt"};
  for (const std::string sub : {"", "d1/", "d1/d2/d3/"}) {
    for (const auto& name : found) {
      dir.write(sub + name, "no lodas here\n");
      expected.push_back(name);
    }
    for (const auto& name : not_found) dir.write(sub + name, "BeraterNr=1 MandantenNr=2\n");
  }
  // A directory named like a candidate is not read, but its contents are.
  dir.write("data.csv/inner.csv", "x");
  expected.push_back("inner.csv");

  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(sorted(read_names(run)), sorted(expected));
}

// Folders whose names begin with a dot are entered like any other: a copy
// made by some tools lands in ".sync" or ".backup", and its data is wanted.
TEST(DiscoveryTest, DataFilesInsideDotFoldersAreRead) {
  TempDir dir;
  const std::string outer = lodas_file("4711", "1", "10;1;outer\r\n");
  const std::string hidden = lodas_file("4711", "1", "10;1;hidden\r\n");
  const std::string deeper = lodas_file("4711", "1", "10;1;deeper\r\n");
  dir.write("a.csv", outer);
  dir.write(".hidden/b.csv", hidden);
  dir.write("d/.x/.y/c.csv", deeper);
  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(sorted(read_names(run)), sorted({"a.csv", "b.csv", "c.csv", "log.txt"}));
  const std::string summary = read_bytes(dir.path() / "Zusammenfassung_4711_1.csv");
  for (const std::string& file : {outer, hidden, deeper}) {
    EXPECT_NE(summary.find(data_of(file)), std::string::npos) << data_of(file);
  }
}

TEST(DiscoveryTest, PreOrderWithSubdirectoryContentsBeforeNextSibling) {
  TempDir dir;
  // The listing order within a directory is the OS's, but every subtree must be
  // read as one contiguous run: a subdirectory's contents before its next sibling.
  dir.write("a/a1.csv", "x");
  dir.write("a/aa/aa1.csv", "x");
  dir.write("a/aa/aa2.csv", "x");
  dir.write("a/a2.csv", "x");
  dir.write("b/b1.csv", "x");
  dir.write("b/b2.csv", "x");
  dir.write("c.csv", "x");
  RunLog run = run_in(dir.path());
  const auto names = read_names(run);
  auto position = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  auto contiguous = [&](std::vector<std::string> subtree) {
    std::vector<long> at;
    for (const auto& n : subtree) at.push_back(position(n));
    std::sort(at.begin(), at.end());
    return at.back() - at.front() == static_cast<long>(subtree.size()) - 1;
  };
  ASSERT_EQ(names.size(), 8u);  // with log.txt
  EXPECT_TRUE(contiguous({"aa1.csv", "aa2.csv"}));
  EXPECT_TRUE(contiguous({"a1.csv", "a2.csv", "aa1.csv", "aa2.csv"}));
  EXPECT_TRUE(contiguous({"b1.csv", "b2.csv"}));
}

TEST(DiscoveryTest, SymbolicLinksAreNotFollowed) {
  if (converter_is_windows_program()) {
    GTEST_SKIP() << "links made with POSIX calls are no Windows links (Wine shows them as their "
                    "targets); the Windows file-system tests cover links";
  }
  TempDir outside;
  outside.write("target.csv", lodas_file("9", "9", "outside\r\n"));
  outside.write("tree/deep.csv", lodas_file("8", "8", "outside\r\n"));
  TempDir dir;
  dir.write("real.csv", lodas_file("1", "2", "real\r\n"));
  fs::create_symlink(outside.path() / "target.csv", dir.path() / "link.csv");
  fs::create_symlink(outside.path() / "tree", dir.path() / "linkdir");
  fs::create_symlink("missing.csv", dir.path() / "dangling.csv");

  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(sorted(read_names(run)), sorted({"log.txt", "real.csv"}));
  EXPECT_FALSE(fs::exists(dir.path() / "Zusammenfassung_9_9.csv"));
  EXPECT_FALSE(fs::exists(dir.path() / "Zusammenfassung_8_8.csv"));
}

TEST(DiscoveryTest, NonUtf8NamesAreReadAndLoggedLossily) {
  TempDir dir;
  const std::string name = "M\xFCller.csv";  // Windows-1252 'ü' in the name
  dir.write(name, lodas_file("1", "2", "data\r\n"));
  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_NE(
      std::find(run.messages.begin(), run.messages.end(), "Reading file M\xEF\xBF\xBDller.csv"),
      run.messages.end());
  EXPECT_BYTES_EQ(data_of(read_bytes(dir.path() / "Zusammenfassung_1_2.csv")), "data\r\n");
}

TEST(DiscoveryTest, UnreadableDirectoryHidesOnlyItsContents) {
  if (converter_is_windows_program()) {
    GTEST_SKIP() << "needs permission bits and a run as another user; Wine runs only as the "
                    "owner of its prefix";
  }
  TempDir dir;
  dir.write("closed/hidden.csv", lodas_file("9", "9", "x\r\n"));
  dir.write("open/seen.csv", lodas_file("1", "2", "x\r\n"));
  chmod((dir.path() / "closed").c_str(), 0);
  chmod(dir.path().c_str(), 0777);
  chmod((dir.path() / "open").c_str(), 0777);
  RunLog run = run_in(dir.path(), {.unprivileged = true});
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(sorted(read_names(run)), sorted({"log.txt", "seen.csv"}));
  EXPECT_EQ(run.result.standard_error, "");
}

/// Creates `depth` nested directories "d" below `root`, each with one file
/// level<N>.csv, without ever using a path longer than one component.
void make_deep_tree(const fs::path& root, int depth) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 1; level <= depth; ++level) {
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    const std::string name = "level" + std::to_string(level) + ".csv";
    const int file = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    const std::string content = "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\n" + name + "\n";
    ASSERT_EQ(write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(file);
  }
  close(fd);
}

void remove_deep_tree(const fs::path& root) {
  // Depth-first removal one component at a time; remove_all would need long paths.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<int> fds;
  while (fd >= 0) {
    fds.push_back(fd);
    fd = openat(fd, "d", O_RDONLY | O_DIRECTORY);
  }
  for (std::size_t i = fds.size(); i-- > 0;) {
    DIR* listing = fdopendir(dup(fds[i]));
    std::vector<std::string> names;
    while (dirent* e = readdir(listing)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    }
    closedir(listing);
    for (const auto& n : names) unlinkat(fds[i], n.c_str(), n == "d" ? AT_REMOVEDIR : 0);
    close(fds[i]);
  }
}

TEST(DiscoveryTest, DeepTreesAreReadCompletelyInOrder) {
  // Wine reaches Linux through paths of at most 4096 bytes; 500 levels still go
  // far beyond the 260 characters of a plain Windows path.
  for (int depth : {12, converter_runs_under_wine() ? 500 : 3000}) {
    SCOPED_TRACE(depth);
    TempDir dir;
    make_deep_tree(dir.path(), depth);
    RunLog run = run_in(dir.path());
    EXPECT_EQ(run.result.exit_status, 0);
    auto names = read_names(run);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(depth) + 1);
    EXPECT_EQ(with_prefix(run.messages, "    Error while reading").size(), 1u);  // log.txt
    EXPECT_EQ(with_prefix(run.messages, "    Found 1 entries").size(),
              static_cast<std::size_t>(depth));
    // The header line, the marker line and one data line per level.
    const std::string summary = read_bytes(dir.path() / "Zusammenfassung_1_2.csv");
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), depth + 2);
    remove_deep_tree(dir.path());
  }
}

}  // namespace
}  // namespace converter::e2e
