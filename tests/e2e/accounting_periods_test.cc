// Last month's export left in the folder: its lines are merged as before, and
// after a successful writing phase the run names each client whose data holds
// several accounting months, with the months' lines and files.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "testing/lodas_file.h"
#include "testing/temp_dir.h"

namespace converter::e2e {
namespace {

using converter::testing::TempDir;

using converter::testing::monthly_lines;
using converter::testing::monthly_lodas;

/// Whether the walk read file `a` before file `b` (by file name).
bool read_before(const RunLog& run, const std::string& a, const std::string& b) {
  const auto& m = run.messages;
  const auto at = [&](const std::string& name) {
    return std::find(m.begin(), m.end(), "Reading file " + name) - m.begin();
  };
  EXPECT_NE(at(a), static_cast<long>(m.size())) << a;
  EXPECT_NE(at(b), static_cast<long>(m.size())) << b;
  return at(a) < at(b);
}

/// The messages from the first "Attention" record on.
std::vector<std::string> closing(const RunLog& run) {
  const auto& m = run.messages;
  auto first = std::find_if(m.begin(), m.end(),
                            [](const std::string& s) { return s.rfind("Attention", 0) == 0; });
  return {first, m.end()};
}

TEST(AccountingPeriodsTest, LastMonthsFileBesideTheExamples) {
  TempDir dir;
  std::filesystem::copy(CONVERTER_EXAMPLES_DIR, dir.path(),
                        std::filesystem::copy_options::recursive);
  std::string october = converter::testing::read_bytes(dir.path() / "lohn_november_2026.csv");
  for (std::size_t at = october.find("01/11/2026"); at != std::string::npos;
       at = october.find("01/11/2026", at)) {
    october.replace(at, 10, "01/10/2026");
  }
  dir.write("lohn_oktober_2026.csv", october);
  const RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0) << run.result.standard_error;

  const std::string filiale = shown(
      "Filiale S\xC3\xBC"
      "d/lohn_november_2026_filiale.csv");
  const bool filiale_first =
      read_before(run, "lohn_november_2026_filiale.csv", "lohn_november_2026.csv");
  const std::string november_files =
      filiale_first ? filiale + ", lohn_november_2026.csv" : "lohn_november_2026.csv, " + filiale;
  const std::string november = "01/11/2026 (6 entries)";
  const std::string october_part = "01/10/2026 (4 entries)";
  const bool october_first =
      read_before(run, "lohn_oktober_2026.csv", "lohn_november_2026.csv") &&
      read_before(run, "lohn_oktober_2026.csv", "lohn_november_2026_filiale.csv");
  std::vector<std::string> expected = {
      "Attention: Beraternummer 29098; Mandantennummer 12345: entries for 2 accounting periods: " +
      (october_first ? october_part + ", " + november : november + ", " + october_part)};
  const std::string november_line = "    01/11/2026: " + november_files;
  const std::string october_line = "    01/10/2026: lohn_oktober_2026.csv";
  expected.push_back(october_first ? october_line : november_line);
  expected.push_back(october_first ? november_line : october_line);
  EXPECT_EQ(closing(run), expected);
  // The merge itself is as before: October's lines are in the summary (whose
  // extension is the last parsed file's, and so follows the walk).
  const bool txt_last = read_before(run, "lohn_oktober_2026.csv", "ueberstunden.txt") &&
                        read_before(run, "lohn_november_2026.csv", "ueberstunden.txt") &&
                        read_before(run, "lohn_november_2026_filiale.csv", "ueberstunden.txt");
  const std::string summary =
      converter::testing::read_bytes(dir.path() / (txt_last ? "Zusammenfassung_29098_12345.txt"
                                                            : "Zusammenfassung_29098_12345.csv"));
  EXPECT_NE(summary.find("10;01/10/2026;00001;100;160,00;Backstube;"), std::string::npos);
}

TEST(AccountingPeriodsTest, RecordsByPairAfterTheCopiesAndNotAfterAFailure) {
  TempDir dir;
  // Client 1: last month's export with another description, so a "_2"
  // summary of its own, and one month in both groups.
  dir.write("eins_nov.csv", monthly_lodas("1", monthly_lines("01/11/2026", 3)));
  dir.write("eins_okt.csv", monthly_lodas("1", "10;00001;01/10/2026;\r\n10;00002;01/11/2026;",
                                          "10;u_lod_bwd_buchung_standard;pnr#bwd;"
                                          "Abrechnung_Zeitraum#BWD;"));
  // Client 2: one file with two months, and a copy of it.
  const std::string zwei =
      monthly_lodas("2", monthly_lines("01/11/2026", 1) + monthly_lines("01/12/2026", 2));
  dir.write("zwei.csv", zwei);
  dir.write("sub/zwei_kopie.csv", zwei);
  // Client 3: two months, but its header names no month field.
  dir.write("drei.csv",
            monthly_lodas("3", monthly_lines("01/11/2026", 1) + monthly_lines("01/10/2026", 1),
                          "10;u_lod_bwd_buchung_standard;pnr#bwd;"));
  const RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0) << run.result.standard_error;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Zusammenfassung_29098_1_2.csv"));

  const bool nov_first = read_before(run, "eins_nov.csv", "eins_okt.csv");
  const bool zwei_first = read_before(run, "zwei.csv", "zwei_kopie.csv");
  const std::vector<std::string> eins = {
      "Attention: Beraternummer 29098; Mandantennummer 1: entries for 2 accounting periods: " +
          std::string(nov_first ? "01/11/2026 (4 entries), 01/10/2026 (1 entries)"
                                : "01/10/2026 (1 entries), 01/11/2026 (4 entries)"),
      nov_first ? "    01/11/2026: eins_nov.csv, eins_okt.csv" : "    01/10/2026: eins_okt.csv",
      nov_first ? "    01/10/2026: eins_okt.csv" : "    01/11/2026: eins_okt.csv, eins_nov.csv",
  };
  const std::string files = zwei_first ? "zwei.csv, " + shown("sub/zwei_kopie.csv")
                                       : shown("sub/zwei_kopie.csv") + ", zwei.csv";
  const std::vector<std::string> zwei_records = {
      "Attention: Beraternummer 29098; Mandantennummer 2: entries for 2 accounting periods: "
      "01/11/2026 (2 entries), 01/12/2026 (4 entries)",
      "    01/11/2026: " + files,
      "    01/12/2026: " + files,
  };
  std::vector<std::string> expected = {
      "Attention: 1 file(s) with the same data as an earlier file; their entries are merged twice",
      // drei.csv's lines hold more values than its header describes.
      "Attention: 1 file(s) with lines that LODAS would refuse or misread"};
  // The pairs in the order they first appeared.
  const bool eins_first = read_before(run, nov_first ? "eins_nov.csv" : "eins_okt.csv",
                                      zwei_first ? "zwei.csv" : "zwei_kopie.csv");
  for (const auto* part :
       eins_first ? std::vector{&eins, &zwei_records} : std::vector{&zwei_records, &eins}) {
    expected.insert(expected.end(), part->begin(), part->end());
  }
  EXPECT_EQ(closing(run), expected);

  // A writing phase that fails: none of these records.
  std::filesystem::remove(dir.path() / "Zusammenfassung_29098_3.csv");
  std::filesystem::create_directory(dir.path() / "Zusammenfassung_29098_3.csv");
  const RunLog failed = run_in(dir.path());
  EXPECT_EQ(failed.result.exit_status, 1);
  EXPECT_TRUE(with_prefix(failed.messages, "Attention").empty()) << failed.messages.back();
  EXPECT_EQ(failed.result.standard_output.find("accounting periods"), std::string::npos);
}

}  // namespace
}  // namespace converter::e2e
