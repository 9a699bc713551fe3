// End-to-end: files in the shapes that real payroll exporters write (no final
// line break, several data blocks, notes after the data, upper-case names)
// merge without glued, doubled or misplaced payroll lines.

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace converter::e2e {
namespace {

namespace fs = std::filesystem;
using converter::testing::read_bytes;
using converter::testing::TempDir;

const std::string kHead =
    "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=300\r\n\r\n"
    "[Satzbeschreibung]\r\n10;u_lod_bwd_buchung_standard;pnr#bwd;la_eigene#bwd;"
    "bs_wert_butab#bwd;\r\n\r\n";
const std::string kHeadLf = "[Allgemein]\nBeraterNr=4711\nMandantenNr=300\n\n";
// Master data and notes in front of the data blocks, as some exporters write them.
const std::string kHeadWithSections =
    "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=300\r\n\r\n"
    "[Stammdaten]\r\n10;u_lod_psd_mitarbeiter;pnr#psd;duevo_familienname#psd;\r\n"
    "10;1;M\xFC"
    "ller\r\n\r\n[Hinweisdaten]\r\nExport vom 01.11.2026 08:00\r\n\r\n";
const std::string kMarkerLine = "[Bewegungsdaten]\r\n";
const std::string kGroup = "Beraternummer: 4711; Mandantennummer: 300";

struct InputFile {
  std::string name;  // path below the working directory
  std::string header;
  std::string data;       // what follows the marker line
  std::string after;      // the bytes the summary must hold after it, unless it is last
  std::uint64_t entries;  // its lines
  std::string marker_line = kMarkerLine;
  std::string content() const { return header + marker_line + data; }
  std::string base_name() const { return fs::path(name).filename().string(); }
};

struct Case {
  const char* name;
  std::vector<InputFile> files;
};

std::vector<Case> cases() {
  return {
      {"crlf_without_final_break_twice",
       {{"a.csv", kHead, "10;1;100;8,00\r\n10;2;100;7,50", "\r\n", 2},
        {"b.csv", kHead, "10;3;302;1,00\r\n10;4;302;2,00", "\r\n", 2}}},
      {"lf_without_final_break_twice",
       {{"a.txt", kHeadLf, "10;1;100\n10;2;100", "\n", 2, "[Bewegungsdaten]\n"},
        {"b.txt", kHeadLf, "10;3;302\n10;4;302\n10;5;302", "\n", 3, "[Bewegungsdaten]\n"}}},
      {"three_blocks_alone",
       {{"a.csv", kHeadWithSections,
         "10;1;100;8,00\r\n\r\n* Stapel 2\r\n[Bewegungsdaten]\r\n10;1;302;1,00\r\n\r\n"
         "* Stapel 3\r\n[Bewegungsdaten]\r\n10;1;200;3,00\r\n",
         "", 9}}},
      {"three_blocks_joined_by_a_second_file",
       {{"a.csv", kHeadWithSections,
         "10;1;100;8,00\r\n* Stapel 2\r\n[Bewegungsdaten]\r\n10;1;302;1,00\r\n"
         "* Stapel 3\r\n[Bewegungsdaten]\r\n10;1;200;3,00",
         "\r\n", 7},
        {"b.csv", kHeadWithSections, "10;2;100;4,00\r\n", "", 1}}},
      {"notes_after_the_data",
       {{"a.csv", kHead,
         "10;1;100;8,00\r\n\r\n[Hinweisdaten]\r\nExportiert am 01.11.2026 um 08:00\r\n",
         "[Bewegungsdaten]\r\n", 4},
        {"b.csv", kHead, "10;2;100;4,00\r\n[Hinweisdaten]\r\nExportiert am 02.11.2026",
         "\r\n[Bewegungsdaten]\r\n", 3}}},
      {"empty_data_section_between_full_ones",
       {{"a.csv", kHead, "10;1;100;8,00\r\n", "", 1},
        {"e.csv", kHead, "", "", 0},
        {"b.csv", kHead, "10;2;100;4,00", "\r\n", 1}}},
  };
}

/// The message after "Reading file <name>".
std::string record_after(const RunLog& run, const std::string& message) {
  const auto at = std::find(run.messages.begin(), run.messages.end(), message);
  if (at == run.messages.end() || at + 1 == run.messages.end()) return "(missing)";
  return *(at + 1);
}

TEST(RealExportersTest, SummaryBytesAndEveryCount) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const InputFile& file : c.files) dir.write(file.name, file.content());

    RunLog run = run_in(dir.path());
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(run.result.standard_error, "");

    // The files in the order read, which is the file system's listing order.
    std::vector<const InputFile*> order;
    for (const std::string& message : with_prefix(run.messages, "Reading file ")) {
      for (const InputFile& file : c.files) {
        if (message == "Reading file " + file.base_name()) order.push_back(&file);
      }
    }
    ASSERT_EQ(order.size(), c.files.size());

    std::string expected = order.front()->header + kMarkerLine;
    std::uint64_t total = 0;
    for (const InputFile* file : order) {
      expected += file->data;
      if (file != order.back()) expected += file->after;
      total += file->entries;
      EXPECT_EQ(record_after(run, "Reading file " + file->base_name()),
                "    Found " + std::to_string(file->entries) + " entries")
          << file->name;
    }
    const std::string summary =
        "Zusammenfassung_4711_300" + fs::path(order.back()->name).extension().string();
    EXPECT_BYTES_EQ(read_bytes(dir.path() / summary), expected);

    const std::string count = std::to_string(total);
    EXPECT_EQ(record_after(run, "#### Statistics:"), "Found a total of " + count + " entries");
    EXPECT_EQ(with_prefix(run.messages,
                          "    Group " + kGroup + ": found a total of " + count + " entries")
                  .size(),
              1u);
    EXPECT_EQ(record_after(run, "Writing to file " + summary), "    Wrote " + count + " entries");
    for (const InputFile& file : c.files) {
      EXPECT_BYTES_EQ(read_bytes(dir.path() / file.name), file.content())
          << file.name << " changed";
    }
  }
}

// Older Windows programs write upper-case names; they are read at any depth.
// An old summary renamed to lower case is no input and is left alone, and the
// new summary's extension is written as the last file read spells it.
TEST(RealExportersTest, UpperAndMixedCaseNamesAreRead) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"LOHN1101.TXT", "10;1;100;8,00\r\n"},
      {"ZEIT/EXPORT.CSV", "10;2;100;4,00\r\n"},
      {"ZEIT/2026/November.Csv", "10;3;100;2,00\r\n"},
  };
  for (const auto& [name, data] : inputs) dir.write(name, kHead + kMarkerLine + data);
  const std::string old_summary = kHead + kMarkerLine + "10;9;999;99,00\r\n";
  dir.write("zusammenfassung_4711_300.csv", old_summary);
  dir.write("ZEIT/ZUSAMMENFASSUNG_4711_300.TXT", old_summary);

  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  const auto reads = with_prefix(run.messages, "Reading file ");
  EXPECT_EQ(sorted(reads), sorted({"Reading file log.txt", "Reading file LOHN1101.TXT",
                                   "Reading file EXPORT.CSV", "Reading file November.Csv"}));
  EXPECT_EQ(with_prefix(run.messages, "    Found 1 entries").size(), 3u);
  EXPECT_EQ(record_after(run, "#### Statistics:"), "Found a total of 3 entries");

  std::string last_read;
  for (const std::string& message : reads) {
    if (message != "Reading file log.txt") last_read = message;
  }
  const std::string summary = "Zusammenfassung_4711_300" + last_read.substr(last_read.rfind('.'));
  // Windows compares names ignoring case: there the old summary in other
  // letters is the very file that the new summary replaces.
  std::string lower_summary = summary;
  for (char& c : lower_summary) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool replaces_old =
      converter_is_windows_program() && lower_summary == "zusammenfassung_4711_300.csv";
  EXPECT_EQ(record_after(run, "Writing to file " + summary),
            replaces_old ? "    File already exists, overwriting it" : "    Wrote 3 entries");
  EXPECT_EQ(with_prefix(run.messages, "    Wrote 3 entries").size(), 1u);
  const std::string written =
      read_bytes(dir.path() / (replaces_old ? "zusammenfassung_4711_300.csv" : summary));
  EXPECT_EQ(written.size(), kHead.size() + kMarkerLine.size() + 3 * 15);
  EXPECT_EQ(written.find("10;9;999"), std::string::npos);
  for (const auto& [name, data] : inputs) {
    EXPECT_NE(written.find(data), std::string::npos) << name;
    EXPECT_BYTES_EQ(read_bytes(dir.path() / name), kHead + kMarkerLine + data)
        << name << " changed";
  }
  if (!replaces_old) {
    EXPECT_BYTES_EQ(read_bytes(dir.path() / "zusammenfassung_4711_300.csv"), old_summary);
  }
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "ZEIT/ZUSAMMENFASSUNG_4711_300.TXT"), old_summary);
}

}  // namespace
}  // namespace converter::e2e
