// The checks on the files' movement lines: a corrected re-export beside the
// first export, and lines that LODAS would refuse or misread, are named
// under their file; after a successful writing phase, the run counts them.
// Nothing they find changes what is merged.

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "testing/lodas_file.h"
#include "testing/temp_dir.h"

namespace converter::e2e {
namespace {

namespace fs = std::filesystem;
using converter::testing::monthly_lodas;
using converter::testing::read_bytes;
using converter::testing::TempDir;

/// The records that follow "Reading file <name>", up to the next file's.
std::vector<std::string> records_of(const RunLog& run, const std::string& name) {
  const auto& m = run.messages;
  auto at = std::find(m.begin(), m.end(), "Reading file " + name);
  EXPECT_NE(at, m.end()) << name;
  if (at == m.end()) return {};
  auto end = std::find_if(at + 1, m.end(), [](const std::string& s) {
    return s.rfind("Reading file", 0) == 0 || s.rfind("#### ", 0) == 0;
  });
  return {at + 1, end};
}

std::size_t position(const RunLog& run, const std::string& name) {
  const auto& m = run.messages;
  return static_cast<std::size_t>(std::find(m.begin(), m.end(), "Reading file " + name) -
                                  m.begin());
}

TEST(LineChecksTest, ACorrectedReExportBesideTheFirstIsNamed) {
  TempDir dir;
  fs::copy(CONVERTER_EXAMPLES_DIR, dir.path(), fs::copy_options::recursive);
  std::string corrected = testing::read_bytes(dir.path() / "lohn_november_2026.csv");
  const std::size_t value = corrected.find("12,50");
  ASSERT_NE(value, std::string::npos);
  corrected.replace(value, 5, "13,50");
  dir.write("lohn_november_2026_korrigiert.csv", corrected);
  const RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0) << run.result.standard_error;

  // The export read second repeats three of the first one's four lines.
  const bool first_is_first =
      position(run, "lohn_november_2026.csv") < position(run, "lohn_november_2026_korrigiert.csv");
  const std::string first =
      first_is_first ? "lohn_november_2026.csv" : "lohn_november_2026_korrigiert.csv";
  const std::string second =
      first_is_first ? "lohn_november_2026_korrigiert.csv" : "lohn_november_2026.csv";
  EXPECT_EQ(records_of(run, first), std::vector<std::string>{"    Found 4 entries"});
  EXPECT_EQ(records_of(run, second),
            (std::vector<std::string>{"    Found 4 entries",
                                      "    75% of its movement lines are also in " + first +
                                          ": a second export of the same entries?"}));
  EXPECT_EQ(with_prefix(run.messages, "Attention"),
            std::vector<std::string>{"Attention: 1 file(s) repeat most movement lines of an "
                                     "earlier file; such entries are merged twice"});
  EXPECT_EQ(run.messages.back(), with_prefix(run.messages, "Attention").back());
}

// Lines 13 and 14 are a blank and a comment line (the header ends with the
// data marker in line 12); the comment counts as an entry, the blank line
// belongs to the marker.
const std::string kFaultyData =
    "\r\n* Kommentar\r\n"
    "10;01/11/2026;00001;100;\r\n"
    "30;01/11/2026;\r\n"
    "10;01/11/2026;100023;100;\r\n"
    "10;01/11/2026;00002;100;7\r\n"
    "10;01/11/2026;00003;B\xC3\xBCro\r\n";
const std::vector<std::string> kFaultyRecords = {
    "    Line 16: record 30 is not described in [Satzbeschreibung]",
    "    Line 17: Personalnummer 100023 has more than 5 digits (LODAS allows 5)",
    "    Line 18: 4 values where record 10 describes 3",
    "    and 1 more line(s)",
};

/// A folder with faulty lines: a file, its copy, the same lines with LF
/// alone for another client, and a file without record descriptions.
void write_faulty_files(const TempDir& dir) {
  const std::string faulty = monthly_lodas("1", kFaultyData);
  dir.write("fehler.csv", faulty);
  dir.write("kopie/fehler_kopie.csv", faulty);
  std::string lf = monthly_lodas("2", kFaultyData);
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  dir.write("lf.csv", lf);
  dir.write("ohne.csv",
            "[Allgemein]\r\nBeraterNr=29098\r\nMandantenNr=3\r\n[Bewegungsdaten]\r\n"
            "10;01/11/2026;00001;100;\r\n");
}

TEST(LineChecksTest, LinesLodasWouldRefuseOrMisreadAreNamedWithTheirNumbers) {
  TempDir dir;
  write_faulty_files(dir);
  const RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0) << run.result.standard_error;

  std::vector<std::string> faulty = {"    Found 6 entries"};
  faulty.insert(faulty.end(), kFaultyRecords.begin(), kFaultyRecords.end());
  const bool top_first = position(run, "fehler.csv") < position(run, "fehler_kopie.csv");
  std::vector<std::string> copy = {
      "    Found 6 entries",
      "    Same data as " +
          (top_first ? std::string("fehler.csv") : shown("kopie/fehler_kopie.csv")) +
          ": these entries are merged twice"};
  copy.insert(copy.end(), kFaultyRecords.begin(), kFaultyRecords.end());
  EXPECT_EQ(records_of(run, top_first ? "fehler.csv" : "fehler_kopie.csv"), faulty);
  EXPECT_EQ(records_of(run, top_first ? "fehler_kopie.csv" : "fehler.csv"), copy);
  EXPECT_EQ(records_of(run, "lf.csv"), faulty);
  EXPECT_EQ(records_of(run, "ohne.csv"),
            (std::vector<std::string>{
                "    Found 1 entries",
                "    No [Satzbeschreibung] in the header: LODAS cannot place its movement lines"}));
  EXPECT_EQ(with_prefix(run.messages, "Attention"),
            (std::vector<std::string>{
                "Attention: 1 file(s) with the same data as an earlier file; their entries are "
                "merged twice",
                "Attention: 4 file(s) with lines that LODAS would refuse or misread"}));

  // A writing phase that fails: the records under the files stay, the
  // closing ones are not given.
  fs::remove(dir.path() / "Zusammenfassung_29098_3.csv");
  fs::create_directory(dir.path() / "Zusammenfassung_29098_3.csv");
  const RunLog failed = run_in(dir.path());
  EXPECT_EQ(failed.result.exit_status, 1);
  EXPECT_EQ(records_of(failed, "lf.csv"), faulty);
  EXPECT_TRUE(with_prefix(failed.messages, "Attention").empty()) << failed.messages.back();
}

TEST(LineChecksTest, TextInUtf8IsNamed) {
  TempDir dir;
  // Line 13 is the data's first line.
  dir.write("utf8.csv", monthly_lodas("4", "10;01/11/2026;00003;B\xC3\xBCro\r\n"));
  const RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0) << run.result.standard_error;
  EXPECT_EQ(records_of(run, "utf8.csv"),
            (std::vector<std::string>{"    Found 1 entries",
                                      "    Line 13: text in UTF-8, which LODAS reads as ANSI"}));
}

// A header may declare other signs than ';', '"' and '*': the line checks
// split, unquote and pass over the lines by the signs of their file's header.
// Each case holds lines that other signs would read otherwise: a ';' inside a
// value, a '|' inside a quoted one, a quoted month, comment lines.
TEST(LineChecksTest, SignsTheHeaderDeclaresAreTheOnesUsed) {
  const auto file = [](const std::string& client, const std::string& data) {
    return lodas_file({"29098", client,
                       "Feldtrennzeichen=|\r\nStringbegrenzer='\r\nKommentarzeichen=#\r\n"
                       "# B\xE4"
                       "ckerei; Filiale Nord\r\n",
                       "10|u_lod_bwd_buchung_standard|abrechnung_zeitraum#bwd|pnr#bwd|"
                       "la_eigene#bwd|"},
                      data);
  };
  // The data marker is line 13; lines 14 to 17 follow it.
  const std::string faulty = file("1",
                                  "# Kommentar|mit|Trennzeichen\r\n"
                                  "10|01/11/2026|00001|'Lohn|Gehalt'\r\n"
                                  "10|01/11/2026|100023|100;5\r\n"
                                  "10|01/11/2026|00002|100|7\r\n");
  const std::string november = file("2", "10|01/11/2026|00001|100\r\n10|01/11/2026|00002|100\r\n");
  const std::string october = file("2", "10|'01/10/2026'|00001|100\r\n");
  const std::string comments = "# Export 30.11.2026\r\n# Lohn|Gehalt\r\n";
  const std::string first_export =
      file("3", comments +
                    "10|01/11/2026|00001|1\r\n10|01/11/2026|00002|2\r\n"
                    "10|01/11/2026|00003|3\r\n10|01/11/2026|00004|4\r\n");
  const std::string second_export =
      file("3", comments +
                    "10|01/11/2026|00001|1\r\n10|01/11/2026|00002|2\r\n"
                    "10|01/11/2026|00003|3\r\n10|01/11/2026|00004|5\r\n");
  TempDir dir;
  dir.write("fehler.csv", faulty);
  dir.write("nov.csv", november);
  dir.write("okt.csv", october);
  dir.write("export.csv", first_export);
  dir.write("export_neu.csv", second_export);
  const RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0) << run.result.standard_error;

  EXPECT_EQ(records_of(run, "fehler.csv"),
            (std::vector<std::string>{
                "    Found 4 entries",
                "    Line 16: Personalnummer 100023 has more than 5 digits (LODAS allows 5)",
                "    Line 17: 4 values where record 10 describes 3"}));
  EXPECT_EQ(records_of(run, "nov.csv"), std::vector<std::string>{"    Found 2 entries"});
  EXPECT_EQ(records_of(run, "okt.csv"), std::vector<std::string>{"    Found 1 entries"});
  // The comment lines take no part: three of four movement lines again.
  const bool export_first = position(run, "export.csv") < position(run, "export_neu.csv");
  const std::string earlier = export_first ? "export.csv" : "export_neu.csv";
  const std::string later = export_first ? "export_neu.csv" : "export.csv";
  EXPECT_EQ(records_of(run, earlier), std::vector<std::string>{"    Found 6 entries"});
  EXPECT_EQ(records_of(run, later),
            (std::vector<std::string>{"    Found 6 entries",
                                      "    75% of its movement lines are also in " + earlier +
                                          ": a second export of the same entries?"}));
  // Client 2's months in the order first seen, and the files of each.
  std::vector<std::string> months = {"01/10/2026 (1 entries)", "01/11/2026 (2 entries)"};
  std::vector<std::string> files = {"    01/10/2026: okt.csv", "    01/11/2026: nov.csv"};
  const bool october_first = position(run, "okt.csv") < position(run, "nov.csv");
  if (!october_first) {
    std::swap(months[0], months[1]);
    std::swap(files[0], files[1]);
  }
  ASSERT_GE(run.messages.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(run.messages.end() - 5, run.messages.end()),
            (std::vector<std::string>{
                "Attention: 1 file(s) repeat most movement lines of an earlier file; such entries "
                "are merged twice",
                "Attention: 1 file(s) with lines that LODAS would refuse or misread",
                "Attention: Beraternummer 29098; Mandantennummer 2: entries for 2 accounting "
                "periods: " +
                    months[0] + ", " + months[1],
                files[0], files[1]}));

  // Merged byte for byte, whatever the signs.
  const auto merged = [](const std::string& a, const std::string& b) {
    return header_of(a) + "[Bewegungsdaten]\r\n" + data_of(a) + data_of(b);
  };
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_29098_1.csv"), faulty);
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_29098_2.csv"),
                  october_first ? merged(october, november) : merged(november, october));
  EXPECT_BYTES_EQ(
      read_bytes(dir.path() / "Zusammenfassung_29098_3.csv"),
      export_first ? merged(first_export, second_export) : merged(second_export, first_export));
}

}  // namespace
}  // namespace converter::e2e
