// The same export twice: each copy is merged as before, and warned about
// right after its "Found" record, naming the first file with that data; the
// run ends with their number.
//
// Some of these inputs are also corrected re-exports of an earlier file (all
// but one byte the same), and every file's lines hold more values than the
// header describes: their records are expected too, and nothing else.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace converter::e2e {
namespace {

using converter::testing::TempDir;

std::string same_data_record(const std::string& earlier) {
  return "    Same data as " + shown(earlier) + ": these entries are merged twice";
}

std::string attention_record(int copies) {
  return "Attention: " + std::to_string(copies) +
         " file(s) with the same data as an earlier file; their entries are merged twice";
}

struct File {
  std::string path;
  std::string content;
  /// Files with the same copy class hold the same data; 0: expect no warning.
  int copy_class = 0;
};

/// The movement lines of these inputs by their adviser and client: the
/// lines after the data marker, less blank lines and "*" comments.
struct Lines {
  std::string pair;
  std::vector<std::string> lines;
};

Lines lines_of(const std::string& content) {
  auto digits_after = [&](const std::string& key) {
    std::size_t at = content.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    std::size_t end = at;
    while (end < content.size() && content[end] >= '0' && content[end] <= '9') ++end;
    return content.substr(at, end - at);
  };
  Lines lines{digits_after("BeraterNr=") + "_" + digits_after("MandantenNr="), {}};
  const std::size_t marker = content.find("[Bewegungsdaten]\r\n");
  for (std::size_t at = marker + 18; at < content.size();) {
    std::size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '*') continue;
    lines.lines.push_back(line);
  }
  return lines;
}

/// The re-export record each file of `read` (in walk order) gets: a file
/// most of whose movement lines an earlier file had first.
std::map<std::string, std::string> repeat_records(const std::vector<const File*>& read,
                                                  const std::map<std::string, bool>& copies) {
  std::map<std::string, std::string> owner;  // pair and line -> path
  std::map<std::string, std::string> records;
  for (const File* file : read) {
    const Lines lines = lines_of(file->content);
    std::map<std::string, std::size_t> shared;
    for (const std::string& line : lines.lines) {
      const auto [at, inserted] = owner.try_emplace(lines.pair + "\n" + line, file->path);
      if (!inserted && at->second != file->path) ++shared[at->second];
    }
    if (copies.at(file->path)) continue;
    for (const auto& [earlier, count] : shared) {
      if (2 * count > lines.lines.size()) {
        records[file->path] = "    " + std::to_string(100 * count / lines.lines.size()) +
                              "% of its movement lines are also in " + shown(earlier) +
                              ": a second export of the same entries?";
      }
    }
  }
  return records;
}

/// Runs the converter on `files` and checks the records: each file of a copy
/// class but the first that the walk found gets the warning naming that first
/// file, nothing else does, and the run ends with their number.
void check_run(const std::vector<File>& files) {
  TempDir dir;
  std::map<std::string, const File*> by_name;  // file names, where they differ
  for (const File& file : files) {
    dir.write(file.path, file.content);
    by_name[std::filesystem::path(file.path).filename().string()] = &file;
  }
  const RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0) << run.result.standard_error;
  std::map<int, std::vector<std::string>> read_in_class;  // paths in walk order
  int copies = 0;
  std::vector<const File*> read;                   // files that parsed, in walk order
  std::map<std::string, bool> copy_of_earlier;     // by path
  std::map<std::string, std::string> after_found;  // the records after the copy record
  const std::vector<std::string>& m = run.messages;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i].rfind("Reading file ", 0) != 0) continue;
    const std::string name = m[i].substr(13);
    if (name == "log.txt") continue;
    ASSERT_TRUE(by_name.count(name)) << name;
    if (i + 1 == m.size() || m[i + 1].rfind("    Found ", 0) != 0) continue;  // failed
    const std::string next = i + 2 < m.size() ? m[i + 2] : "";
    const File& file = *by_name[name];
    read.push_back(&file);
    auto& seen = read_in_class[file.copy_class];
    copy_of_earlier[file.path] = file.copy_class != 0 && !seen.empty();
    const std::size_t after = copy_of_earlier[file.path] ? i + 3 : i + 2;
    if (after < m.size() && m[after].find("% of its movement lines") != std::string::npos) {
      after_found[file.path] = m[after];
    }
    if (file.copy_class == 0 || seen.empty()) {
      EXPECT_EQ(next.find("Same data"), std::string::npos) << name << ": " << next;
      if (file.copy_class != 0) seen.push_back(file.path);
      continue;
    }
    ++copies;
    // Files of one name in two folders: the walk's order between them is
    // unknown, but the record must name the whole path of one of them.
    std::vector<std::string> expected;
    for (const File& other : files) {
      if (other.copy_class == file.copy_class &&
          std::filesystem::path(other.path).filename() == name) {
        expected.push_back(same_data_record(other.path));
      }
    }
    if (expected.size() > 1) {
      EXPECT_NE(std::find(expected.begin(), expected.end(), next), expected.end()) << next;
    } else {
      EXPECT_EQ(next, same_data_record(seen.front())) << name;
    }
    seen.push_back(file.path);
  }
  ASSERT_FALSE(m.empty());
  const std::map<std::string, std::string> repeats = repeat_records(read, copy_of_earlier);
  EXPECT_EQ(after_found, repeats);
  std::vector<std::string> closing;
  if (copies > 0) closing.push_back(attention_record(copies));
  if (!repeats.empty()) {
    closing.push_back("Attention: " + std::to_string(repeats.size()) +
                      " file(s) repeat most movement lines of an earlier file; such entries are "
                      "merged twice");
  }
  // Each file's lines hold more values than its header describes.
  const auto with_lines = std::count_if(read.begin(), read.end(), [](const File* file) {
    return !lines_of(file->content).lines.empty();
  });
  if (with_lines > 0) {
    closing.push_back("Attention: " + std::to_string(with_lines) +
                      " file(s) with lines that LODAS would refuse or misread");
  }
  EXPECT_EQ(with_prefix(m, "Attention"), closing);
  EXPECT_EQ(run.result.standard_error, "");
}

const std::string kData =
    "10;01/11/2026;00001;100;1234,56;B\xFCro;\r\n10;01/11/2026;00002;200;7,"
    "00;Lager;\r\n";

TEST(SameDataTest, CopiesAreWarnedAboutAndTheirFirstFileNamed) {
  const std::string file = lodas_file("29098", "12345", kData);
  std::string last_byte_differs = kData;
  last_byte_differs.back() = '\r';
  std::string middle_byte_differs = kData;
  middle_byte_differs[20] = '9';
  const struct {
    const char* name;
    std::vector<File> files;
  } cases[] = {
      {"a copy under another name",
       {{"lohn.csv", file, 1},
        {"lohn (1).csv", file, 1},
        {"other.csv", lodas_file("1", "2", "x\r\n")}}},
      {"a copy in another folder with the same name",
       {{"a/lohn.csv", file, 1}, {"b/lohn.csv", file, 1}}},
      {"a copy with a byte-order mark: another header, another summary",
       {{"lohn.csv", file, 1}, {"bom.csv", "\xEF\xBB\xBF" + file, 1}}},
      {"a copy whose header differs elsewhere",
       {{"lohn.csv", file, 1},
        {"lohn.txt", lodas_file("29098", "12345", kData, "Kommentar=zweiter Export\r\n"), 1}}},
      {"a third and fourth copy name the first",
       {{"x/1.csv", file, 1}, {"2.csv", file, 1}, {"y/3.csv", file, 1}, {"4.txt", file, 1}}},
      {"the same data with another client or adviser number",
       {{"a.csv", file},
        {"b.csv", lodas_file("29098", "12346", kData)},
        {"c.csv", lodas_file("29099", "12345", kData)}}},
      {"data that differs in one byte",
       {{"a.csv", file},
        {"b.csv", lodas_file("29098", "12345", middle_byte_differs)},
        {"c.csv", lodas_file("29098", "12345", last_byte_differs)},
        {"d.csv", lodas_file("29098", "12345", kData + "\r\n")}}},
      {"empty data and data of blank lines only",
       {{"a.csv", lodas_file("1", "2", "")},
        {"b.csv", lodas_file("1", "2", "")},
        {"c.csv", lodas_file("1", "2", " \t\r\n\r\n")},
        {"d.csv", lodas_file("1", "2", " \t\r\n\r\n")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check_run(c.files);
  }
}

TEST(SameDataTest, LargeCopiesAndCopiesHeldWholeInMemory) {
  // Many read steps of 256 KiB, cut in other places by headers of other sizes.
  std::string large;
  for (int i = 0; large.size() < (std::size_t{3} << 20); ++i) {
    large += "10;01/11/2026;" + std::to_string(10000 + i % 5000) + ";100;" + std::to_string(i) +
             ",00;K\xFC"
             "che;\r\n";
  }
  std::string large_last_differs = large;
  large_last_differs[large.size() - 3] = 'X';
  // The numbers after the data marker: read whole before the group is known.
  const std::string numbers_after =
      "[Allgemein]\r\n[Bewegungsdaten]\r\n10;1;\r\n* BeraterNr=7 MandantenNr=8\r\n";
  // Blank lines longer than a read step in front of the payroll lines: what
  // the data holds is seen in a later read.
  const std::string blank_start = std::string(300000, ' ') + "\r\n" + kData;
  check_run({{"big.csv", lodas_file("1", "2", large), 1},
             {"blank start.csv", lodas_file("1", "3", blank_start), 3},
             {"sub/blank start.csv", lodas_file("1", "3", blank_start), 3},
             {"sub/big copy.csv", lodas_file("1", "2", large, "Kommentar=Kopie\r\n"), 1},
             {"big changed.csv", lodas_file("1", "2", large_last_differs)},
             {"late.csv", numbers_after, 2},
             {"late copy.csv", numbers_after, 2}});
}

TEST(SameDataTest, SummaryStillHoldsBothCopies) {
  TempDir dir;
  const std::string file = lodas_file("1", "2", kData);
  dir.write("lohn.csv", file);
  dir.write("lohn (1).csv", file);
  const RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0);
  EXPECT_BYTES_EQ(testing::read_bytes(dir.path() / "Zusammenfassung_1_2.csv"), file + kData);
  EXPECT_EQ(with_prefix(run.messages, "    Same data as lohn").size(), 1u);
  EXPECT_NE(std::find(run.messages.begin(), run.messages.end(),
                      "    Group Beraternummer: 1; Mandantennummer: 2: found a total of 4 entries"),
            run.messages.end());
}

// A run whose writing phase fails wrote no summaries to speak of: the copy
// is still named where it was read, but no closing count follows.
TEST(SameDataTest, NoClosingCountWhenTheWritingFails) {
  TempDir dir;
  const std::string file = lodas_file("1", "2", kData);
  dir.write("lohn.csv", file);
  dir.write("lohn (1).csv", file);
  std::filesystem::create_directory(dir.path() / "Zusammenfassung_1_2.csv");
  const RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 1);
  EXPECT_EQ(with_prefix(run.messages, "    Same data as lohn").size(), 1u);
  EXPECT_TRUE(with_prefix(run.messages, "Attention").empty());
  EXPECT_NE(run.result.standard_error, "");
}

}  // namespace
}  // namespace converter::e2e
