// Input discovery as a whole: each case checks the DirWalker's unfiltered walk
// (dir_walker.h) and the candidate files filtered from it, so both live here.

#include "formats/candidate_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_file_system.h"

namespace converter::formats {
namespace {

using platform::EntryType;
using platform::IoError;
using testing::FaultInjectingFileSystem;
using testing::InMemoryFileSystem;
using testing::Operation;

// The dots are part of the endings, which is why a file named "csv" is no candidate. Lower case
// here still finds "LOHN1101.TXT", because the match ignores ASCII case.
const std::vector<std::string> kEndings = {".csv", ".txt"};

/// The platform's form of a path written with '/'.
std::string native(const std::string& generic) {
  // Expected paths are written with '/' but compared with string(), which keeps the platform's
  // separators, so both sides need the same form.
  return std::filesystem::path(generic).make_preferred().string();
}

/// One item of the unfiltered walk as text: "path depth type", or "error at path".
std::string describe(const WalkItem& item) {
  // An error item is reported by its path alone, so this check has to come before the type and
  // depth are read.
  if (item.error) return "error at " + item.entry.path().generic_string();
  static const char* const kTypes[] = {"file", "dir", "link", "other"};
  // The type's value indexes kTypes, so the names must stand in the order of EntryType's
  // enumerators, and a new enumerator needs a name there.
  return item.entry.path().generic_string() + " " + std::to_string(item.entry.depth) + " " +
         kTypes[static_cast<int>(item.entry.type)];
}

std::vector<std::string> walk_all(platform::FileSystem& fs, const std::string& start,
                                  std::size_t max_open = DirWalker::kMaxOpenListings) {
  // Tests pass `max_open` to force listings out of their handles; the text returned must be the
  // same for any limit.
  DirWalker walker(fs, start, max_open);
  std::vector<std::string> items;
  while (auto item = walker.next()) items.push_back(describe(*item));
  // The loop has already seen one nullopt. Asking once more checks that a finished walk does not
  // start over or yield a late item.
  EXPECT_EQ(walker.next(), std::nullopt) << "the walk must stay ended";
  return items;
}

// Paths come back in walk order and unsorted, so comparing the result also checks the order. Error
// items never show up here, only the entries that pass the filter.
std::vector<std::string> candidates(platform::FileSystem& fs, const std::string& start = ".") {
  auto walk = walk_dir(fs, start, kEndings);
  std::vector<std::string> paths;
  while (auto entry = walk.next()) paths.push_back(entry->path().generic_string());
  return paths;
}

TEST(CandidateFilesTest, NamesAtEveryDepth) {
  // `found` says whether the name must come out of the walk; rows that are false must be dropped
  // without disturbing their neighbours.
  struct Case {
    const char* name;
    bool found;
  };
  // The summary prefix is tested from both sides: "Zusammenfassun.csv" is one letter short of it
  // and is found, while "Zusammenfassung.csv" has the whole prefix and nothing more and is left
  // out.
  const Case cases[] = {
      {"a.csv", true},
      {"b.txt", true},
      {".csv", true},
      {"Zusammenfassun.csv", true},
      // Endings and the summary prefix ignore ASCII case, and only ASCII case.
      {"a.CSV", true},
      {"a.Csv", true},
      {"LOHN1101.TXT", true},
      {"b.tXt", true},
      {"ZUSAMMENFASSUN.CSV", true},
      {"a.CSV.bak", false},
      {"a.c\xC5\xBFv", false},  // U+017F LATIN SMALL LETTER LONG S, upper case S
      {"zusammenfassung_1_2.csv", false},
      {"ZUSAMMENFASSUNG.TXT", false},
      {"zUsAmMeNfAsSuNg_4711_300.Csv", false},
      {"a.csv.bak", false},
      {"a.csvx", false},
      {"a", false},
      {"csv", false},
      {"Zusammenfassung_1_2.csv", false},
      {"ZusammenfassungX.txt", false},
      {"Zusammenfassung.csv", false},
  };
  // The same names are tried directly in the start and two directories below it, so the filter
  // cannot depend on depth.
  for (const std::string dir : {".", "./x/y"}) {
    InMemoryFileSystem fs;
    fs.add_directory(dir);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
      const std::string path = dir + "/" + c.name;
      fs.add_file(path, "");
      // `expected` is filled in creation order, which is the order in which the in-memory file
      // system lists entries. Sorting either side would break the comparison.
      if (c.found) expected.push_back(path);
    }
    EXPECT_EQ(candidates(fs), expected) << "in " << dir;
  }
}

TEST(CandidateFilesTest, OnlyRegularFilesAreCandidates) {
  InMemoryFileSystem fs;
  fs.add_file("real.csv", "");
  fs.add_file("data.csv/inner.csv", "");  // a directory named like a candidate
  // Both links have a candidate's ending and working targets, so only their type keeps them out.
  // Were "dirlink.csv" descended into, "./dirlink.csv/inner.csv" would appear as a second path to
  // the same file.
  fs.add_link("link.csv", "real.csv");
  fs.add_link("dirlink.csv", "data.csv");
  fs.add_other("fifo.csv");
  EXPECT_EQ(candidates(fs), (std::vector<std::string>{"./real.csv", "./data.csv/inner.csv"}));
}

TEST(CandidateFilesTest, EntriesCarryPathNameAndDepth) {
  InMemoryFileSystem fs;
  fs.add_file("sub/deeper/a.csv", "x");
  auto walk = walk_dir(fs, ".", kEndings);
  auto entry = walk.next();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->path().string(), native("./sub/deeper/a.csv"));
  EXPECT_EQ(entry->name, "a.csv");
  EXPECT_EQ(entry->type, EntryType::kRegularFile);
  // The start has depth 0, so "sub" is 1, "deeper" is 2 and the file is 3.
  EXPECT_EQ(entry->depth, 3u);
  // As records show it: relative, without "./", with the platform's separators.
  EXPECT_EQ(path_text(entry->path()), native("sub/deeper/a.csv"));
  EXPECT_EQ(path_text("a.csv"), "a.csv");
  // Only the leading "./" is removed; the dot that begins ".hidden" belongs to the name and must
  // stay.
  EXPECT_EQ(path_text(native("./.hidden/a.csv")), native(".hidden/a.csv"));
  EXPECT_EQ(walk.next(), std::nullopt);
  EXPECT_EQ(walk.next(), std::nullopt);
}

TEST(CandidateFilesTest, EmptyDirectoryYieldsNothing) {
  InMemoryFileSystem fs;
  EXPECT_TRUE(candidates(fs).empty());
}

TEST(DirWalkerTest, PreOrderInListingOrder) {
  InMemoryFileSystem fs;
  // Listing order is the order of creation, deliberately not alphabetical.
  fs.add_file("z.csv", "");
  fs.add_file("a/x.csv", "");
  // An empty directory gives its own item and nothing after it, neither an error nor a gap in the
  // order.
  fs.add_directory("a/empty");
  fs.add_file("a/m/n.txt", "");
  fs.add_file("a/c.csv", "");
  fs.add_file("b.csv", "");
  // The link points to a directory that has contents, so a walk that followed links below the
  // start would list the files of "a" a second time under "./l".
  fs.add_link("l", "a");
  EXPECT_EQ(walk_all(fs, "."), (std::vector<std::string>{
                                   ". 0 dir",
                                   "./z.csv 1 file",
                                   "./a 1 dir",
                                   "./a/x.csv 2 file",
                                   "./a/empty 2 dir",
                                   "./a/m 2 dir",
                                   "./a/m/n.txt 3 file",
                                   "./a/c.csv 2 file",
                                   "./b.csv 1 file",
                                   "./l 1 link",
                               }));
  // Filtering drops the directories and the link but keeps the order: "./a/c.csv" still comes
  // after "./a/m/n.txt", because "m" is walked to its end before the listing of "a" goes on.
  EXPECT_EQ(candidates(fs), (std::vector<std::string>{"./z.csv", "./a/x.csv", "./a/m/n.txt",
                                                      "./a/c.csv", "./b.csv"}));
}

TEST(DirWalkerTest, StartPaths) {
  InMemoryFileSystem fs;
  fs.add_file("data/a.csv", "");
  fs.add_link("to_data", "data");
  fs.add_link("to_file", "data/a.csv");
  fs.add_link("dangling", "missing");

  // A start that is a link to a directory is descended into, under the link's path.
  EXPECT_EQ(walk_all(fs, "to_data"),
            (std::vector<std::string>{"to_data 0 link", "to_data/a.csv 1 file"}));
  EXPECT_EQ(candidates(fs, "to_data"), std::vector<std::string>{"to_data/a.csv"});
  // Links to anything else have no listing: the walk ends after an error item.
  for (const char* start : {"to_file", "dangling"}) {
    // The link itself is reported first, since its type can be read; only opening it as a
    // directory fails. That makes two items, where the start "missing" below gives one.
    EXPECT_EQ(walk_all(fs, start), (std::vector<std::string>{std::string(start) + " 0 link",
                                                             std::string("error at ") + start}));
    EXPECT_TRUE(candidates(fs, start).empty());
  }
  // A start whose type cannot be read gives one error item and nothing else.
  EXPECT_EQ(walk_all(fs, "missing"), std::vector<std::string>{"error at missing"});
  // A start ending in a separator gets no second one.
  EXPECT_EQ(candidates(fs, "data/"), std::vector<std::string>{"data/a.csv"});
}

TEST(DirWalkerTest, NothingIsReadBeforeItIsAskedFor) {
  InMemoryFileSystem memory;
  memory.add_file("a.csv", "");
  memory.add_file("sub/b.csv", "");
  memory.add_file("c.csv", "");
  FaultInjectingFileSystem fs(memory);
  fs.fail(Operation::kEntryType, ".", IoError::from_os(EIO));

  auto walk = walk_dir(fs, ".", kEndings);
  // Creating the walk must not open the start; the first next() does that.
  EXPECT_EQ(fs.open_directory_calls(), 0u);
  // The injected failure proves that construction did not read the start's type.
  EXPECT_EQ(walk.next(), std::nullopt);

  // A second wrapper over the same tree has no fault and a call count of its own, so the counts
  // below start from zero.
  FaultInjectingFileSystem healthy(memory);
  auto lazy = walk_dir(healthy, ".", kEndings);
  ASSERT_EQ(lazy.next()->path().generic_string(), "./a.csv");
  // One listing is open so far, the start's. "sub" is opened only when the walk moves past
  // "./a.csv", which makes the count 2 below.
  EXPECT_EQ(healthy.open_directory_calls(), 1u);
  ASSERT_EQ(lazy.next()->path().generic_string(), "./sub/b.csv");
  EXPECT_EQ(healthy.open_directory_calls(), 2u);
}

TEST(DirWalkerTest, ListingThatCannotBeOpenedHidesOnlyItsContents) {
  InMemoryFileSystem memory;
  memory.add_file("a/hidden.csv", "");
  memory.add_file("a/deeper/hidden.txt", "");
  memory.add_file("b/seen.csv", "");
  memory.add_file("c.csv", "");
  FaultInjectingFileSystem fs(memory);
  // The type of "./a" comes through unharmed, so its directory item is still expected ahead of the
  // error.
  fs.fail(Operation::kOpenDirectory, "./a", IoError::from_os(EACCES));

  EXPECT_EQ(walk_all(fs, "."), (std::vector<std::string>{
                                   ". 0 dir",
                                   "./a 1 dir",
                                   "error at ./a",
                                   "./b 1 dir",
                                   "./b/seen.csv 2 file",
                                   "./c.csv 1 file",
                               }));
  EXPECT_EQ(candidates(fs), (std::vector<std::string>{"./b/seen.csv", "./c.csv"}));
}

TEST(DirWalkerTest, FailedNextIsAskedAgain) {
  InMemoryFileSystem memory;
  memory.add_file("sub/1.csv", "");
  memory.add_file("sub/2.csv", "");
  memory.add_file("after.csv", "");
  FaultInjectingFileSystem fs(memory);
  // The first read of "./sub" succeeds and gives 1.csv, the next three fail, and the fifth gives
  // 2.csv. The three failures must stay fewer than DirWalker::kMaxConsecutiveErrors, or the walk
  // would give up before 2.csv.
  fs.fail(Operation::kListingNext, "./sub", IoError::from_os(EIO), /*times=*/3, /*skip=*/1);

  EXPECT_EQ(walk_all(fs, "."), (std::vector<std::string>{
                                   ". 0 dir",
                                   "./sub 1 dir",
                                   "./sub/1.csv 2 file",
                                   "error at ./sub",
                                   "error at ./sub",
                                   "error at ./sub",
                                   "./sub/2.csv 2 file",
                                   "./after.csv 1 file",
                               }));
}

TEST(DirWalkerTest, ListingThatKeepsFailingIsGivenUp) {
  InMemoryFileSystem memory;
  memory.add_file("sub/lost.csv", "");
  memory.add_file("after.csv", "");
  FaultInjectingFileSystem fs(memory);
  // With no count given, the fault lasts for both walks below, so "lost.csv" is never reached.
  fs.fail(Operation::kListingNext, "./sub", IoError::from_os(EIO));

  std::vector<std::string> expected = {". 0 dir", "./sub 1 dir"};
  // Each failed read yields one error item, and the walk leaves the listing after exactly
  // kMaxConsecutiveErrors of them. It then goes on with the parent's next entry.
  expected.insert(expected.end(), DirWalker::kMaxConsecutiveErrors, "error at ./sub");
  expected.push_back("./after.csv 1 file");
  EXPECT_EQ(walk_all(fs, "."), expected);
  // A listing that is given up must be closed too, not only one that was read to its end.
  EXPECT_EQ(fs.open_listings(), 0u);
  EXPECT_EQ(candidates(fs), std::vector<std::string>{"./after.csv"});
}

/// A tree `depth` levels deep; every level holds a file before and after its
/// subdirectory, and a small side directory, so listings are left half-read.
void add_deep_tree(InMemoryFileSystem& fs, int depth, std::string dir = ".") {
  // Each level adds five items: two files, the side directory with its one file, and "d". Three of
  // them are candidates. The totals in the tests rest on these numbers.
  for (int level = 0; level < depth; ++level) {
    const std::string n = std::to_string(level);
    fs.add_file(dir + "/before" + n + ".csv", "");
    fs.add_file(dir + "/side/s" + n + ".txt", "");
    fs.add_directory(dir + "/d");
    fs.add_file(dir + "/after" + n + ".csv", "");
    dir += "/d";
  }
}

TEST(DirWalkerTest, OpenListingLimitKeepsTheOrder) {
  InMemoryFileSystem memory;
  add_deep_tree(memory, 25);
  // A second deep branch, walked after the walk has climbed back from the first.
  add_deep_tree(memory, 20, "./z");
  // A limit of 1000 is far above the depth of the tree, so no listing has to give up its handle
  // and this walk can serve as the reference.
  const std::vector<std::string> unlimited = walk_all(memory, ".", 1000);
  // The start, 25 levels of five items, "./z" itself and 20 levels of five make 227.
  ASSERT_EQ(unlimited.size(), 1u + 25 * 5 + 1 + 20 * 5);

  // A limit of 1 is the hardest case, since every descent has to free the parent's handle first.
  for (std::size_t limit : {std::size_t{1}, std::size_t{2}, DirWalker::kMaxOpenListings}) {
    FaultInjectingFileSystem fs(memory);
    EXPECT_EQ(walk_all(fs, ".", limit), unlimited) << "limit " << limit;
    EXPECT_LE(fs.max_open_listings(), limit);
    EXPECT_EQ(fs.open_listings(), 0u);
  }

  FaultInjectingFileSystem fs(memory);
  auto walk = walk_dir(fs, ".", kEndings);
  std::size_t found = 0;
  while (walk.next()) ++found;
  EXPECT_EQ(found, 25u * 3 + 20 * 3);
  // Equality shows that the limit is really reached, not merely kept; this needs a tree deeper
  // than kMaxOpenListings.
  EXPECT_EQ(fs.max_open_listings(), DirWalker::kMaxOpenListings);
}

TEST(DirWalkerTest, ErrorsReadIntoMemoryKeepTheirPlace) {
  InMemoryFileSystem memory;
  add_deep_tree(memory, 15);
  // The start's listing fails right after its first subdirectory; by then the
  // deep descent has moved that listing into memory.
  auto with_faults = [](platform::FileSystem& base) {
    auto fs = std::make_unique<FaultInjectingFileSystem>(base);
    // Three reads pass, for before0.csv, "side" and "d"; the next two fail, and after0.csv
    // follows. Both errors must therefore appear after everything below "./d".
    fs->fail(Operation::kListingNext, ".", IoError::from_os(EIO), 2, /*skip=*/3);
    // Here two reads pass, before2.csv and "side", so the error comes before the walk descends any
    // further.
    fs->fail(Operation::kListingNext, "./d/d", IoError::from_os(EIO), 1, /*skip=*/2);
    return fs;
  };
  // Injected faults are used up by a walk, so each of the two walks gets its own wrapper.
  auto reference = with_faults(memory);
  const std::vector<std::string> unlimited = walk_all(*reference, ".", 1000);
  // Without these counts the comparison below could pass although no fault had fired in either
  // walk.
  ASSERT_EQ(std::count(unlimited.begin(), unlimited.end(), "error at ."), 2);
  ASSERT_EQ(std::count(unlimited.begin(), unlimited.end(), "error at ./d/d"), 1);

  auto limited = with_faults(memory);
  EXPECT_EQ(walk_all(*limited, ".", 3), unlimited);
  EXPECT_LE(limited->max_open_listings(), 3u);
}

TEST(DirWalkerTest, VeryDeepTreeNeedsNeitherStackNorHandles) {
  InMemoryFileSystem memory;
  std::string dir = ".";
  // One open listing or one stack frame per level would mean 3000 of them; the walk has to manage
  // with a fixed number of handles.
  constexpr int kDepth = 3000;
  for (int level = 0; level < kDepth; ++level) dir += "/d";
  memory.add_file(dir + "/deepest.csv", "bottom");
  FaultInjectingFileSystem fs(memory);

  auto walk = walk_dir(fs, ".", kEndings);
  auto entry = walk.next();
  ASSERT_TRUE(entry.has_value());
  // The directories have depths 1 to 3000, so the file in the last one is at 3001.
  EXPECT_EQ(entry->depth, kDepth + 1u);
  EXPECT_EQ(entry->path().generic_string(), dir + "/deepest.csv");
  EXPECT_EQ(walk.next(), std::nullopt);
  EXPECT_LE(fs.max_open_listings(), DirWalker::kMaxOpenListings);
}

TEST(DirWalkerTest, IsCandidateRejectsErrorItems) {
  // The entry would pass by type and by name, so the error set below is the only thing that can
  // turn the answer.
  WalkItem item{
      DirEntry{std::filesystem::path("./a.csv").native(), "a.csv", EntryType::kRegularFile, 1},
      std::nullopt};
  EXPECT_TRUE(is_candidate(item, kEndings));
  item.error = IoError::from_os(EIO);
  EXPECT_FALSE(is_candidate(item, kEndings));
}

}  // namespace
}  // namespace converter::formats
