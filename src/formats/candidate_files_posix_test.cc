// Input discovery on the real file system: the DirWalker and the candidate
// files over trees that only a real file system can build.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/candidate_files.h"
#include "platform/file_system.h"
#include "testing/deep_tree.h"
#include "testing/fake_file_system.h"
#include "testing/file_system_checks.h"
#include "testing/temp_dir.h"

namespace converter::formats {
namespace {

using platform::EntryType;
using platform::FileSystem;
using testing::ScopedCwd;
using testing::TempDir;

// Lives for the whole program, as it must outlast each walk: CandidateFiles holds only a span over
// it.
const std::vector<std::string> kEndings = {".csv", ".txt"};

std::vector<DirEntry> walk_everything(FileSystem& fs, const std::filesystem::path& start) {
  auto walk = walk_dir(fs, start, kEndings);
  std::vector<DirEntry> entries;
  while (auto entry = walk.next()) entries.push_back(std::move(*entry));
  return entries;
}

// Compares the native bytes of the paths, so a name that is not valid UTF-8 is kept exactly as it
// is on disk.
std::vector<std::string> paths_of(const std::vector<DirEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.path().native());
  return paths;
}

/// Every entry below `dir` in pre-order, in the order the file system lists
/// them: no name or type is left out, so the walk's candidates must appear in
/// it in the same order.
void listing_order(FileSystem& fs, const std::string& dir, std::vector<std::string>* order) {
  std::unique_ptr<platform::DirectoryListing> listing;
  // A fatal assertion needs a function returning void, hence the `order` out parameter. It leaves
  // only this level of the recursion; the callers carry on.
  ASSERT_EQ(fs.open_directory(dir, &listing), std::nullopt) << dir;
  platform::ListedEntry entry;
  platform::IoError error = platform::IoError::from_os(0);
  while (listing->next(&entry, &error) == platform::DirectoryListing::Next::kEntry) {
    const std::string path = dir + "/" + entry.name;
    // Recorded before descending, which is what makes the order pre-order. The listing of each
    // level stays open during the recursion, so this helper suits shallow trees only.
    order->push_back(path);
    if (entry.type == EntryType::kDirectory) listing_order(fs, path, order);
  }
}

TEST(CandidateFilesPosixTest, RealTreeInListingOrder) {
  TempDir dir;
  // Each file holds its own name as content. The directory data.csv has a matching ending but must
  // be entered, not returned, and LOHN.TXT matches only when case is ignored.
  for (const char* file :
       {"a.csv", "b.txt", "a.CSV", "sub/c.csv", "sub/deeper/d.txt", "sub/deeper/e.csv",
        "sub/deeper/LOHN.TXT", "data.csv/f.csv", "Zusammenfassung_1_2.csv",
        "zusammenfassung_3_4.CSV", "sub/ZusammenfassungX.txt", "a.doc", "\xFC.csv"}) {
    dir.write(file, file);
  }
  // Neither link nor the FIFO is a regular file, so none may be returned although two of them end
  // in .csv. Following link_dir would report the files of sub a second time.
  std::filesystem::create_symlink("a.csv", dir.path() / "link.csv");
  std::filesystem::create_directory_symlink("sub", dir.path() / "link_dir");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.csv").c_str(), 0666), 0);
  ScopedCwd cwd(dir.path());
  FileSystem& fs = platform::real_file_system();

  // In byte order, to match the sorted result below: 'C' comes before 'c', and \xFC, compared as
  // an unsigned byte, comes last.
  const std::vector<std::string> candidates = {"./a.CSV",
                                               "./a.csv",
                                               "./b.txt",
                                               "./data.csv/f.csv",
                                               "./sub/c.csv",
                                               "./sub/deeper/LOHN.TXT",
                                               "./sub/deeper/d.txt",
                                               "./sub/deeper/e.csv",
                                               "./\xFC.csv"};
  const std::vector<DirEntry> entries = walk_everything(fs, ".");
  std::vector<std::string> order;
  listing_order(fs, ".", &order);
  std::vector<std::ptrdiff_t> positions;
  for (const std::string& path : paths_of(entries)) {
    // A path absent from the listing gets the position order.size(), which could still look sorted
    // at the end; the comparison with `candidates` catches that case.
    positions.push_back(std::find(order.begin(), order.end(), path) - order.begin());
  }
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()))
      << "not in the listing's pre-order: " << ::testing::PrintToString(paths_of(entries));

  std::vector<std::string> sorted = paths_of(entries);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, candidates);
}

TEST(CandidateFilesPosixTest, UndecodableNamesAreTextButStillOpenable) {
  TempDir dir;
  dir.write("sub/\xFC.csv", "bytes of the file");
  const std::vector<DirEntry> entries =
      walk_everything(platform::real_file_system(), dir.path() / "sub");
  ASSERT_EQ(entries.size(), 1u);
  // The name shows U+FFFD in place of the undecodable byte, while path() must still lead to the
  // file on disk, as the read below proves.
  EXPECT_EQ(entries[0].name, "\xEF\xBF\xBD.csv");
  std::string content;
  ASSERT_EQ(testing::read_whole(platform::real_file_system(), entries[0].path(), &content),
            std::nullopt);
  EXPECT_EQ(content, "bytes of the file");
}

TEST(CandidateFilesPosixTest, StartThatIsALinkToADirectoryIsDescended) {
  TempDir dir;
  dir.write("real/x.csv", "");
  // The target is relative to the link's own directory. Unlike links met during the walk, the
  // start itself is followed, and the paths keep the link's name.
  std::filesystem::create_directory_symlink("real", dir.path() / "start");
  ScopedCwd cwd(dir.path());
  EXPECT_EQ(paths_of(walk_everything(platform::real_file_system(), "start")),
            std::vector<std::string>{"start/x.csv"});
}

TEST(CandidateFilesPosixTest, TreeDeeperThanPathMax) {
  // 3000 levels: paths reach 6000 bytes, past PATH_MAX, and far more
  // directories than the walk may hold open.
  constexpr std::size_t kDepth = 3000;
  TempDir dir;
  const std::string deep = testing::make_deep_directories(dir.path(), "d", kDepth);
  std::vector<std::string> expected;
  for (std::size_t level : {std::size_t{1}, std::size_t{1500}, kDepth}) {
    // Every level adds "d" and a slash, so the first n levels take 2n - 1 characters: 1 for level
    // 1, 2999 for level 1500 and 5999 for level 3000.
    const std::string relative = deep.substr(0, 2 * level - 1) + "/f.csv";
    testing::write_deep_file(dir.path(), relative, "level " + std::to_string(level));
    expected.push_back("./" + relative);
  }
  ScopedCwd cwd(dir.path());
  // Wraps the real file system to count the listings open at once.
  testing::FaultInjectingFileSystem fs(platform::real_file_system());

  const std::vector<DirEntry> entries = walk_everything(fs, ".");
  EXPECT_EQ(paths_of(entries), expected);
  EXPECT_LE(fs.max_open_listings(), DirWalker::kMaxOpenListings);
  // The walker went out of scope inside walk_everything, so every listing must have been closed by
  // now.
  EXPECT_EQ(fs.open_listings(), 0u);
  // Fatal, because back() on an empty vector would be undefined.
  ASSERT_EQ(entries.size(), 3u);
  // The file lies one level below its 3000 directories, hence 3001.
  EXPECT_EQ(entries.back().depth, kDepth + 1);
  std::string content;
  ASSERT_EQ(testing::read_whole(fs, entries.back().path(), &content), std::nullopt);
  EXPECT_EQ(content, "level 3000");
}

}  // namespace
}  // namespace converter::formats
