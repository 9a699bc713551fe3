// The reading pass under file-system faults: files and directories that vanish
// or cannot be read between the listing and the read. Whatever fails is
// skipped; everything else is kept, in order, and nothing is written.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/datev_lodas/datev_lodas.h"
#include "formats/format_converter.h"
#include "testing/bytes_equal.h"
#include "testing/fake_file_system.h"

namespace converter::formats {
namespace {

using datev_lodas::DatevLodas;
using datev_lodas::HashKey;
using platform::IoError;
using testing::FaultInjectingFileSystem;
using testing::InMemoryFileSystem;
using testing::Operation;

std::string lodas(const std::string& berater, const std::string& mandant, const std::string& data) {
  return "BeraterNr=" + berater + "\r\nMandantenNr=" + mandant + "\r\n[Bewegungsdaten]\r\n" + data;
}

// In listing order; the last file is a .txt file, so the extension shows which
// file parsed last.
const std::vector<std::pair<std::string, std::string>> kTree = {
    {"a.csv", lodas("1", "2", "a\r\n")},     {"sub/b.csv", lodas("1", "2", "b\r\n")},
    {"sub/c.txt", lodas("3", "4", "c\r\n")}, {"sub/deeper/d.csv", lodas("1", "2", "d\r\n")},
    {"e.csv", lodas("1", "2", "e\r\n")},     {"f.txt", lodas("3", "4", "f\r\n")},
};

/// The store as "<berater>_<mandant>" -> the data of its summary file, which
/// write_files writes into `memory`.
std::map<std::string, std::string> groups_of(DatevLodas& converter,
                                             const InMemoryFileSystem& memory) {
  std::map<std::string, std::string> groups;
  EXPECT_EQ(converter.write_files(), std::nullopt);
  const std::string extension = converter.extension().value_or("csv");
  for (const auto& [key, group] : converter.groups()) {
    const std::string numbers = key.beraternummer + "_" + key.mandantennummer;
    const std::string summary =
        memory.content("Zusammenfassung_" + numbers + "." + extension).value_or("(missing)");
    const std::string marker = "[Bewegungsdaten]\r\n";
    groups[numbers] = summary.substr(summary.find(marker) + marker.size());
  }
  return groups;
}

/// Data sections as the summary holds them: back to back, in order.
std::map<std::string, std::string> joined(
    const std::map<std::string, std::vector<std::string>>& groups) {
  std::map<std::string, std::string> result;
  for (const auto& [numbers, list] : groups) {
    for (const std::string& data : list) result[numbers] += data;
  }
  return result;
}

struct Fault {
  Operation operation;
  std::string path;
  int error;
  int times = FaultInjectingFileSystem::kAlways;
  int skip = 0;
};

struct Case {
  const char* name;
  std::vector<Fault> faults;
  std::vector<std::string> reads;  // paths opened for reading, in order
  std::map<std::string, std::vector<std::string>> groups;
  std::optional<std::string> extension;
};

TEST(ReadFilesTest, FaultsBetweenListingAndReadingLoseOnlyTheFaultyPart) {
  const std::vector<std::string> all = {
      "./a.csv", "./sub/b.csv", "./sub/c.txt", "./sub/deeper/d.csv", "./e.csv", "./f.txt"};
  const Case cases[] = {
      {"no fault",
       {},
       all,
       {{"1_2", {"a\r\n", "b\r\n", "d\r\n", "e\r\n"}}, {"3_4", {"c\r\n", "f\r\n"}}},
       "txt"},
      {"file vanished after the listing",
       {{Operation::kReadFile, "sub/b.csv", ENOENT}},
       all,
       {{"1_2", {"a\r\n", "d\r\n", "e\r\n"}}, {"3_4", {"c\r\n", "f\r\n"}}},
       "txt"},
      {"read fails part-way through the file",
       {{Operation::kReadFile, "a.csv", EIO}},
       all,
       {{"1_2", {"b\r\n", "d\r\n", "e\r\n"}}, {"3_4", {"c\r\n", "f\r\n"}}},
       "txt"},
      // The extension comes from the last file that parsed, not the last one read.
      {"last file cannot be opened",
       {{Operation::kReadFile, "f.txt", EACCES}},
       all,
       {{"1_2", {"a\r\n", "b\r\n", "d\r\n", "e\r\n"}}, {"3_4", {"c\r\n"}}},
       "csv"},
      {"every file of a group fails",
       {{Operation::kReadFile, "sub/c.txt", ENOENT}, {Operation::kReadFile, "f.txt", ENOENT}},
       all,
       {{"1_2", {"a\r\n", "b\r\n", "d\r\n", "e\r\n"}}},
       "csv"},
      {"directory vanished before it was listed",
       {{Operation::kOpenDirectory, "sub", ENOENT}},
       {"./a.csv", "./e.csv", "./f.txt"},
       {{"1_2", {"a\r\n", "e\r\n"}}, {"3_4", {"f\r\n"}}},
       "txt"},
      {"directory vanished while it was listed",
       {{Operation::kListingNext, "sub", ENOENT, FaultInjectingFileSystem::kAlways, 1}},
       {"./a.csv", "./sub/b.csv", "./e.csv", "./f.txt"},
       {{"1_2", {"a\r\n", "b\r\n", "e\r\n"}}, {"3_4", {"f\r\n"}}},
       "txt"},
      {"listing fails once and recovers",
       {{Operation::kListingNext, "sub", EIO, 1, 1}},
       all,
       {{"1_2", {"a\r\n", "b\r\n", "d\r\n", "e\r\n"}}, {"3_4", {"c\r\n", "f\r\n"}}},
       "txt"},
      {"nested directory replaced by a file",
       {{Operation::kOpenDirectory, "sub/deeper", ENOTDIR}},
       {"./a.csv", "./sub/b.csv", "./sub/c.txt", "./e.csv", "./f.txt"},
       {{"1_2", {"a\r\n", "b\r\n", "e\r\n"}}, {"3_4", {"c\r\n", "f\r\n"}}},
       "txt"},
      {"the whole tree is gone", {{Operation::kOpenDirectory, ".", ENOENT}}, {}, {}, std::nullopt},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InMemoryFileSystem memory;
    for (const auto& [path, content] : kTree) memory.add_file(path, content);
    FaultInjectingFileSystem fs(memory);
    for (const Fault& f : c.faults) {
      fs.fail(f.operation, f.path, IoError::from_os(f.error), f.times, f.skip);
    }
    DatevLodas converter(fs, HashKey{1, 2});

    EXPECT_EQ(read_files(converter), std::nullopt);

    std::vector<std::string> reads;
    for (const auto& path : fs.reads()) reads.push_back(path.generic_string());
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(converter.extension(), c.extension);
    // Every listing was closed, nothing was created, and no input changed.
    EXPECT_EQ(fs.open_listings(), 0u);
    EXPECT_TRUE(fs.creations().empty());
    for (const auto& [path, content] : kTree)
      EXPECT_BYTES_EQ(memory.content(path), content) << path;
    EXPECT_EQ(groups_of(converter, memory), joined(c.groups));
  }
}

}  // namespace
}  // namespace converter::formats
