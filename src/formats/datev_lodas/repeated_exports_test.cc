/*
 * Parses small sets of monthly files and checks which are named as repeats of an earlier file, and
 * at what percentage. A table of cases covers the threshold, the rounding and what counts as the
 * same line; a second test feeds one pair of files in pieces of many sizes. Both go through
 * repeats_of(), which parses the files in order with one fresh DatevLodas, so no case sees
 * another's lines, and turns the findings into strings to compare.
 */
#include "formats/datev_lodas/repeated_exports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/datev_lodas/datev_lodas.h"
#include "testing/cut_source.h"
#include "testing/fake_file_system.h"
#include "testing/lodas_file.h"

namespace converter::formats::datev_lodas {
namespace {

using testing::CutSource;
using testing::monthly_lodas;

/// Booking line `i` of November: each `i` gives another line.
std::string line(int i, const std::string& amount = "100") {
  // For the values of `i` used here the number keeps five digits, so with the default amount a
  // line is 26 bytes, CR LF included.
  return "10;01/11/2026;" + std::to_string(10000 + i) + ";" + amount + ";\r\n";
}

/// Lines `from` to `to` - 1.
std::string lines(int from, int to) {
  std::string data;
  for (int i = from; i < to; ++i) data += line(i);
  return data;
}

struct File {
  std::string path;
  std::string content;
  bool fails = false;  // a read that fails after the whole content
};

/// "<path>: <percent>% of <earlier>" for each file named as a repeat.
std::vector<std::string> repeats_of(const std::vector<File>& files, std::size_t step = 0) {
  testing::InMemoryFileSystem fs;
  DatevLodas lodas(fs);
  for (const File& file : files) {
    std::vector<std::size_t> cuts;
    // Cuts fall at step, 2 * step and so on, short of the end. A step of 0 means no cuts; without
    // the check on it the loop would never advance.
    for (std::size_t at = step; step > 0 && at < file.content.size(); at += step) {
      cuts.push_back(at);
    }
    CutSource source(file.content, cuts, file.fails);
    // parse_file() returns a value when it fails, so one is expected exactly for the files whose
    // read breaks off.
    EXPECT_EQ(lodas.parse_file(source, file.path).has_value(), file.fails) << file.path;
  }
  std::vector<std::string> found;
  for (const auto& repeat : lodas.repeated_exports().listed()) {
    found.push_back(repeat.path + ": " + std::to_string(repeat.percent) + "% of " + repeat.earlier);
  }
  // No case here expects more than one repeat, so the count and the list must agree.
  EXPECT_EQ(lodas.repeated_exports().files(), found.size());
  return found;
}

// A file is expected to be named when more than half of its own lines came earlier, with the
// percentage rounded down: the corrected export has 11 lines, 9 of them from November, and 9 / 11
// gives 81. One line of two is not enough.
TEST(RepeatedExportsTest, FilesThatRepeatMostLinesOfAnEarlierFile) {
  const std::string nov = monthly_lodas("1", lines(0, 10));
  // Corrected: one value changed, one line added.
  const std::string corrected =
      monthly_lodas("1", lines(0, 4) + line(4, "250") + lines(5, 10) + line(99));
  // The order of `files` matters, as a repeat is named after a file parsed before it. In the last
  // case kaputt.csv holds all ten lines of a.csv, so anything kept from the failed parse would
  // show up as a repeat.
  const struct {
    const char* name;
    std::vector<File> files;
    std::vector<std::string> repeats;
  } cases[] = {
      {"a corrected re-export",
       {{"nov.csv", nov}, {"nov_korrigiert.csv", corrected}},
       {"nov_korrigiert.csv: 81% of nov.csv"}},
      {"an export of additions only",
       {{"nov.csv", nov}, {"nachtrag.csv", monthly_lodas("1", lines(10, 14))}},
       {}},
      {"branches sharing one line of ten",
       {{"a.csv", nov}, {"b.csv", monthly_lodas("1", line(0) + lines(20, 29))}},
       {}},
      {"exactly half of the lines",
       {{"a.csv", monthly_lodas("1", lines(0, 2))},
        {"b.csv", monthly_lodas("1", line(1) + line(7))}},
       {}},
      {"two of three lines",
       {{"a.csv", monthly_lodas("1", lines(0, 2))},
        {"b.csv", monthly_lodas("1", lines(0, 2) + line(7))}},
       {"b.csv: 66% of a.csv"}},
      {"a copy gets its copy record only, the corrected export its repeat",
       {{"nov.csv", nov}, {"kopie.csv", nov}, {"korrigiert.csv", corrected}},
       {"korrigiert.csv: 81% of nov.csv"}},
      {"a chain names the file that had the lines first",
       {{"a.csv", monthly_lodas("1", lines(0, 2))},
        {"b.csv", monthly_lodas("1", lines(10, 20))},
        {"c.csv", monthly_lodas("1", lines(10, 19) + line(0))}},
       {"c.csv: 90% of b.csv"}},
      {"the same lines for two clients",
       {{"a.csv", nov}, {"b.csv", monthly_lodas("2", lines(0, 10))}},
       {}},
      {"another header of the same client",
       {{"a.csv", nov},
        {"b.csv", monthly_lodas("1", lines(0, 10) + line(50),
                                "10;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;"
                                "la_eigene#bwd;kostenstelle#bwd;")}},
       {"b.csv: 90% of a.csv"}},
      {"equal blank lines, comments and notes, other movement lines",
       {{"a.csv",
         monthly_lodas("1", "\r\n* Kommentar\r\n" + lines(0, 2) + "[Notizen]\r\nx\r\ny\r\n")},
        {"b.csv",
         monthly_lodas("1", "\r\n* Kommentar\r\n" + lines(5, 7) + "[Notizen]\r\nx\r\ny\r\n")}},
       {}},
      {"CR LF and LF forms of the same lines",
       {{"a.csv", nov},
        {"b.csv", monthly_lodas("1", "10;01/11/2026;10000;100;\n10;01/11/2026;10001;100;")}},
       {"b.csv: 100% of a.csv"}},
      {"a line repeated inside the later file counts each time",
       {{"a.csv", monthly_lodas("1", lines(0, 1))},
        {"b.csv", monthly_lodas("1", line(0) + line(0) + line(5) + line(6))}},
       {}},
      {"...and makes the majority where it is most lines",
       {{"a.csv", monthly_lodas("1", lines(0, 1))},
        {"b.csv", monthly_lodas("1", line(0) + line(0) + line(0) + line(6))}},
       {"b.csv: 75% of a.csv"}},
      {"last month's export and this month's",
       {{"okt.csv", monthly_lodas("1", testing::monthly_lines("01/10/2026", 5))},
        {"nov.csv", monthly_lodas("1", testing::monthly_lines("01/11/2026", 5))}},
       {}},
      {"a file rolled back part-way gives its lines to no one",
       {{"kaputt.csv", monthly_lodas("1", lines(0, 40)), true},
        {"x.csv", monthly_lodas("2", lines(50, 60))},
        {"a.csv", nov},
        {"b.csv", corrected}},
       {"b.csv: 81% of a.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(repeats_of(c.files), c.repeats);
  }
}

TEST(RepeatedExportsTest, LinesCutAtEveryPositionBetweenReads) {
  const std::string nov = monthly_lodas("1", lines(0, 6));
  // Five of the six lines stay the same, and 5 / 6 gives 83.
  const std::string corrected = monthly_lodas("1", lines(0, 5) + line(5, "7"));
  // Step 1 also cuts between CR and LF; steps above 26 leave some booking lines whole within a
  // piece.
  for (std::size_t step = 1; step < 60; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(repeats_of({{"nov.csv", nov}, {"neu.csv", corrected}}, step),
              std::vector<std::string>{"neu.csv: 83% of nov.csv"});
  }
}

}  // namespace
}  // namespace converter::formats::datev_lodas
