// End-to-end: the whole run on real directory trees, checked byte for byte.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace converter::e2e {
namespace {

namespace fs = std::filesystem;
using converter::testing::read_bytes;
using converter::testing::TempDir;

// Holds only for a run whose standard output was captured and whose log.txt could be written. The
// comparison is on raw bytes, so a record that is missing, reordered or ended differently in
// either place shows up.
void expect_log_equals_stdout(const TempDir& dir, const RunLog& run) {
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "log.txt"), run.result.standard_output);
}

// Three inputs at three depths make two clients, and a fourth file belongs to none. The listing
// order is not fixed, so whatever depends on it is either worked out from the log or compared
// sorted.
TEST(RunSequenceTest, MergesClientsAndLogsEveryStep) {
  TempDir dir;
  // \xFC and \xC4 are single Latin-1 bytes that are not valid UTF-8, so the merge has to carry
  // them through untouched. A hex escape takes every hex digit that follows it: it ends here only
  // because "l" and "r" are none, and a letter from a to f would need a split literal.
  const std::string a1 = lodas_file("29098", "12345", "10;1;M\xFCller\r\n10;2;x\r\n");
  const std::string a2 = lodas_file("29098", "12345", "10;3;\xC4rger\r\n");
  const std::string b = lodas_file("29098", "67890", "10;9;y\r\n");
  dir.write("a1.csv", a1);
  dir.write("sub/a2.csv", a2);
  dir.write("sub/deeper/b.csv", b);
  dir.write("notes.txt", "nothing to see\r\n");

  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.standard_error, "");
  expect_log_equals_stdout(dir, run);

  // Group A holds its two data sections in the order the files were read.
  const auto reads = with_prefix(run.messages, "Reading file ");
  // Compares positions in the list of reads. A name that is absent would give the end iterator and
  // a meaningless order; the sorted comparison of all reads below catches that case.
  const bool a1_first = std::find(reads.begin(), reads.end(), "Reading file a1.csv") <
                        std::find(reads.begin(), reads.end(), "Reading file a2.csv");
  // The header and the marker line appear once, taken from one file, and the data sections follow
  // without anything between them, because each already ends in a line break.
  const std::string group_a = header_of(a1) + "[Bewegungsdaten]\r\n" +
                              (a1_first ? data_of(a1) + data_of(a2) : data_of(a2) + data_of(a1));
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_29098_12345.csv"), group_a);
  // This client has a single file, so its summary equals that input byte for byte.
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_29098_67890.csv"), b);

  ASSERT_GE(run.messages.size(), 2u);
  EXPECT_EQ(run.messages[0], kBanner);
  EXPECT_EQ(run.messages[1], "#### Reading files:");
  // log.txt is in the list because the run reads its own log as a candidate, which makes five
  // files: three inputs, the notes and the log.
  EXPECT_EQ(sorted(reads),
            sorted({"Reading file a1.csv", "Reading file a2.csv", "Reading file b.csv",
                    "Reading file notes.txt", "Reading file log.txt"}));
  // Each file's record is followed by what became of it.
  for (std::size_t i = 0; i + 1 < run.messages.size(); ++i) {
    // The loop stops one short of the end so that i + 1 stays a valid index.
    const std::string& m = run.messages[i];
    if (m == "Reading file a1.csv") {
      EXPECT_EQ(run.messages[i + 1], "    Found 2 entries");
    }
    if (m == "Reading file a2.csv" || m == "Reading file b.csv") {
      EXPECT_EQ(run.messages[i + 1], "    Found 1 entries");
    }
    // Neither file yields a Beraternummer. Both still count as read but add no entries and no
    // group.
    if (m == "Reading file notes.txt" || m == "Reading file log.txt") {
      EXPECT_EQ(run.messages[i + 1],
                "    Error while reading file, skipping it: Beraternummer not found");
    }
  }

  // The checks from here on go by position relative to this heading, since the number of records
  // before it grows with the files read. Stepping back one record is valid because the first
  // message was seen to be the banner.
  const auto statistics = std::find(run.messages.begin(), run.messages.end(), "#### Statistics:");
  ASSERT_NE(statistics, run.messages.end());
  EXPECT_EQ(*(statistics - 1), "Reading files finished; read a total of 5 files");
  // With two groups the tail is: 0 the heading, 1 and 2 the totals, 3 and 4 one record per group,
  // 5 the next heading, 6 to 9 two records per summary, 10 the closing notice. Another client or
  // another kind of record shifts these indexes.
  const std::vector<std::string> tail(statistics, run.messages.end());
  // The last record: every file's lines hold two values where its header
  // describes one.
  ASSERT_EQ(tail.size(), 11u);
  EXPECT_EQ(tail[10], "Attention: 3 file(s) with lines that LODAS would refuse or misread");
  // 2 entries from a1.csv and 1 each from a2.csv and b.csv; a1.csv and a2.csv together give the 3
  // of client 12345.
  EXPECT_EQ(tail[1], "Found a total of 4 entries");
  EXPECT_EQ(tail[2], "Found a total of 2 groups");
  EXPECT_EQ(sorted({tail[3], tail[4]}),
            sorted({"    Group Beraternummer: 29098; Mandantennummer: 12345: found a total of 3 "
                    "entries",
                    "    Group Beraternummer: 29098; Mandantennummer: 67890: found a total of 1 "
                    "entries"}));
  EXPECT_EQ(tail[5], "#### Writing files:");
  // Group records come in pairs, in the store's order.
  for (std::size_t i = 6; i < 10; i += 2) {
    if (tail[i] == "Writing to file Zusammenfassung_29098_12345.csv") {
      EXPECT_EQ(tail[i + 1], "    Wrote 3 entries");
    } else {
      EXPECT_EQ(tail[i], "Writing to file Zusammenfassung_29098_67890.csv");
      EXPECT_EQ(tail[i + 1], "    Wrote 1 entries");
    }
  }
}

// Works on a copy, since the run writes its log and summaries into the directory it is started in.
TEST(RunSequenceTest, ShippedExamplesConvert) {
  TempDir dir;
  fs::copy(CONVERTER_EXAMPLES_DIR, dir.path(), fs::copy_options::recursive);
  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.standard_error, "");
  expect_log_equals_stdout(dir, run);
  // The extension is that of the last file parsed, which follows the OS's listing order.
  std::string extension;
  // Only a read record directly followed by a count belongs to a file that parsed; a skipped file
  // is followed by its error instead. Later matches overwrite earlier ones, so the last one stays.
  // rfind with position 0 tests for a prefix.
  for (std::size_t i = 0; i + 1 < run.messages.size(); ++i) {
    if (run.messages[i].rfind("Reading file ", 0) == 0 &&
        run.messages[i + 1].rfind("    Found ", 0) == 0) {
      // The dot is kept: "Reading file x.csv" gives ".csv", which is appended to the summary name
      // as it is.
      extension = run.messages[i].substr(run.messages[i].rfind('.'));
    }
  }
  EXPECT_TRUE(fs::is_regular_file(dir.path() / ("Zusammenfassung_29098_12345" + extension)));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / ("Zusammenfassung_29098_67890" + extension)));
  // Input files are never changed.
  for (const auto& item : fs::recursive_directory_iterator(CONVERTER_EXAMPLES_DIR)) {
    // The walk goes over the source directory and not the copy, so the log and the summaries that
    // the run added are not compared.
    if (!item.is_regular_file()) continue;
    const auto relative = fs::relative(item.path(), CONVERTER_EXAMPLES_DIR);
    EXPECT_BYTES_EQ(read_bytes(dir.path() / relative), read_bytes(item.path())) << relative;
  }
}

TEST(RunSequenceTest, EveryParserWarning) {
  TempDir dir;
  dir.write("no_berater.csv", "MandantenNr=1\r\n[Bewegungsdaten]\r\nx\r\n");
  dir.write("no_mandant.csv", "BeraterNr=1\r\n[Bewegungsdaten]\r\nx\r\n");
  // The marker line has a space after its bracket, which is enough for it not to count as the
  // marker.
  dir.write("no_marker.csv", "BeraterNr=1\r\nMandantenNr=2\r\n[Bewegungsdaten] \r\n");
  // A file the program may not read needs permission bits and a run as another
  // user, which a Windows program under Wine has neither of.
  const bool posix = !converter_is_windows_program();
  if (posix) {
    // The file has to be written before its mode is cleared. Mode 0 does not stop root, hence the
    // run as an unprivileged user below.
    dir.write("locked.csv", lodas_file("1", "2", "x\r\n"));
    chmod((dir.path() / "locked.csv").c_str(), 0);
    // When the tests run as root, the converter runs as another user, who needs write permission
    // here to create log.txt.
    chmod(dir.path().c_str(), 0777);
  }

  RunLog run = run_in(dir.path(), {.unprivileged = posix});
  EXPECT_EQ(run.result.exit_status, 0);
  expect_log_equals_stdout(dir, run);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"no_berater.csv", "    Error while reading file, skipping it: Beraternummer not found"},
      {"no_mandant.csv", "    Error while reading file, skipping it: Mandantennummer not found"},
      {"no_marker.csv", "    Error while reading file, skipping it: Bewegungsdaten not found"},
  };
  if (posix) {
    // 13 is EACCES on Linux. The whole text is compared, so its wording is part of what this test
    // fixes.
    expected.emplace_back("locked.csv",
                          "    Error while reading file, skipping it: Os { code: 13, kind: "
                          "PermissionDenied, message: \"Permission denied\" }");
  }
  for (const auto& [name, warning] : expected) {
    auto it = std::find(run.messages.begin(), run.messages.end(), "Reading file " + name);
    ASSERT_NE(it, run.messages.end()) << name;
    ASSERT_NE(it + 1, run.messages.end());
    EXPECT_EQ(*(it + 1), warning);
  }
  // Four or three skipped files leave no group at all, and that is still a run with exit status 0.
  EXPECT_NE(
      std::find(run.messages.begin(), run.messages.end(), "    No files written, no entries found"),
      run.messages.end());
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "no_berater.csv"),
                  "MandantenNr=1\r\n[Bewegungsdaten]\r\nx\r\n");
}

// The directory takes the log's name, so no log can be written, and being no regular file it is
// not read either. That leaves zero candidates, while the run still goes through all its phases
// and ends with status 0.
TEST(RunSequenceTest, NoCandidatesAtAllWhenLogTxtIsADirectory) {
  TempDir dir;
  fs::create_directory(dir.path() / "log.txt");
  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.messages,
            (std::vector<std::string>{
                kBanner, "#### Reading files:", "Reading files finished; read a total of 0 files",
                "#### Statistics:", "Found a total of 0 entries", "Found a total of 0 groups",
                "#### Writing files:", "    No files written, no entries found"}));
  // One diagnostic per record on standard error, and nothing else changed.
  std::size_t diagnostics = 0;
  // Counts line breaks. The increment steps past the one just found; without it find would return
  // the same position for ever.
  for (std::size_t at = 0; (at = run.result.standard_error.find('\n', at)) != std::string::npos;
       ++at) {
    ++diagnostics;
  }
  EXPECT_EQ(diagnostics, run.messages.size()) << run.result.standard_error;
  EXPECT_NE(run.result.standard_error.find("log.txt"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir.path() / "log.txt"));
  // The one item left is the log.txt directory itself, so the run has created nothing beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(RunSequenceTest, OldLogIsTruncatedAndOnlyTheLogFileIsACandidate) {
  TempDir dir;
  // The old content names a client and has a marker line. Were it still there when the run reads
  // log.txt, it could be taken for an input; zero groups and a log equal to standard output show
  // that it was emptied first.
  dir.write("log.txt", std::string(20000, 'o') + "\nBeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\n");
  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  expect_log_equals_stdout(dir, run);
  EXPECT_NE(std::find(run.messages.begin(), run.messages.end(),
                      "Reading files finished; read a total of 1 files"),
            run.messages.end());
  EXPECT_NE(std::find(run.messages.begin(), run.messages.end(), "Found a total of 0 groups"),
            run.messages.end());
}

// One extension serves the whole run, not one per client. If a.csv is read first and b.txt second,
// client 1/2 gets Zusammenfassung_1_2.txt although its data came from a .csv file. log.txt is read
// too but does not parse, so it has no say.
TEST(RunSequenceTest, ExtensionComesFromTheLastFileThatParsed) {
  TempDir dir;
  dir.write("a.csv", lodas_file("1", "2", "a\r\n"));
  dir.write("b.txt", lodas_file("3", "4", "b\r\n"));
  RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0);
  // The listing order is the OS's; the last of the two in the log decides.
  const auto reads = with_prefix(run.messages, "Reading file ");
  const auto a = std::find(reads.begin(), reads.end(), "Reading file a.csv");
  const auto b = std::find(reads.begin(), reads.end(), "Reading file b.txt");
  const std::string ext = a < b ? "txt" : "csv";
  EXPECT_TRUE(fs::exists(dir.path() / ("Zusammenfassung_1_2." + ext)));
  EXPECT_TRUE(fs::exists(dir.path() / ("Zusammenfassung_3_4." + ext)));
}

// The file is read and merged like any other, as the existing summary shows; only its name
// supplies no extension, and the fallback applies.
TEST(RunSequenceTest, FileNamedOnlyDotTxtLeavesTheExtensionUnsetSoCsvIsUsed) {
  TempDir dir;
  dir.write(".txt", lodas_file("1", "2", "a\r\n"));
  RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0);
  EXPECT_TRUE(fs::exists(dir.path() / "Zusammenfassung_1_2.csv"));
  EXPECT_FALSE(fs::exists(dir.path() / "Zusammenfassung_1_2.txt"));
}

// The extra header line makes v2.csv a group of its own, although both files name the same client.
// The group read first gets the plain name and the other gets "_2", so neither overwrites the
// other.
TEST(RunSequenceTest, HeaderVariantsOfOneClientGetNumberedNames) {
  TempDir dir;
  const std::string v1 = lodas_file("1", "2", "one\r\n");
  const std::string v2 = lodas_file("1", "2", "two\r\n", "Version_SST=2.0\r\n");
  dir.write("v1.csv", v1);
  dir.write("v2.csv", v2);
  RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0);
  const auto reads = with_prefix(run.messages, "Reading file v");
  ASSERT_EQ(reads.size(), 2u);
  const bool v1_first = reads[0] == "Reading file v1.csv";
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_1_2.csv"), v1_first ? v1 : v2);
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_1_2_2.csv"), v1_first ? v2 : v1);
  // The second name was chosen to avoid the first, rather than found taken on disk while writing.
  EXPECT_EQ(with_prefix(run.messages, "    File already exists").size(), 0u);
  // The statistics show both groups under the same display text.
  EXPECT_EQ(with_prefix(run.messages,
                        "    Group Beraternummer: 1; Mandantennummer: 2: found a "
                        "total of 1 entries")
                .size(),
            2u);
}

TEST(RunSequenceTest, ExistingSummaryIsOverwrittenEvenWhenLonger) {
  TempDir dir;
  const std::string input = lodas_file("1", "2", "new\r\n");
  dir.write("in.csv", input);
  // Far longer than the new summary: if the file were overwritten without being cut, a tail of x
  // would remain and the byte comparison would fail.
  dir.write("Zusammenfassung_1_2.csv", std::string(50000, 'x'));
  RunLog run = run_in(dir.path());
  ASSERT_EQ(run.result.exit_status, 0);
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_1_2.csv"), input);
  const auto writing = std::find(run.messages.begin(), run.messages.end(),
                                 "Writing to file Zusammenfassung_1_2.csv");
  ASSERT_NE(writing, run.messages.end());
  // Makes sure that the two records after this one exist before they are read.
  ASSERT_LE(writing + 3, run.messages.end());
  EXPECT_EQ(*(writing + 1), "    File already exists, overwriting it");
  EXPECT_EQ(*(writing + 2), "    Wrote 1 entries");
}

// A summary name taken by a directory ends the run with the four-line report;
// summary files written before the failure stay.
TEST(RunSequenceTest, SummaryNameTakenByDirectoryFailsWithReport) {
  // With standard error closed the report has nowhere to go, yet the exit status, the log and the
  // files already written must be the same.
  for (bool close_stderr : {false, true}) {
    SCOPED_TRACE(close_stderr ? "standard error closed" : "standard error open");
    TempDir dir;
    dir.write("a.csv", lodas_file("1", "2", "a\r\n"));
    dir.write("b.csv", lodas_file("3", "4", "b\r\n"));
    dir.write("c.csv", lodas_file("5", "6", "c\r\n"));
    fs::create_directory(dir.path() / "Zusammenfassung_3_4.csv");

    RunLog run = run_in(dir.path(), {.close_stderr = close_stderr});
    EXPECT_EQ(run.result.exit_status, 1);
    if (!close_stderr) {
      EXPECT_EQ(run.result.standard_error, "Error: IoError occurred\n\nCaused by:\n    " +
                                               directory_in_the_way_cause() + "\n");
    }
    expect_log_equals_stdout(dir, run);
    ASSERT_GE(run.messages.size(), 2u);
    // The failure ends the log right after the attempt is announced: the report goes to standard
    // error only.
    EXPECT_EQ(run.messages[run.messages.size() - 2], "Writing to file Zusammenfassung_3_4.csv");
    EXPECT_EQ(run.messages.back(), "    File already exists, overwriting it");
    // Whether the other two clients come before or after the failing one depends on the store's
    // order. The log therefore decides, and the check works both ways: a summary exists exactly
    // when it was announced.
    for (const auto& [name, data] : {std::pair{"1_2", "a\r\n"}, std::pair{"5_6", "c\r\n"}}) {
      const std::string file = std::string("Zusammenfassung_") + name + ".csv";
      const bool written = std::find(run.messages.begin(), run.messages.end(),
                                     "Writing to file " + file) != run.messages.end();
      EXPECT_EQ(fs::exists(dir.path() / file), written) << file;
      if (written) {
        EXPECT_BYTES_EQ(data_of(read_bytes(dir.path() / file)), data);
      }
    }
  }
}

TEST(RunSequenceTest, StackBacktraceOnlyWhenSwitchedOn) {
  struct Case {
    std::map<std::string, std::string> environment;
    bool expect_stack;
  };
  // ORVIK_CONVERTER_BACKTRACE, when set, wins over ORVIK_BACKTRACE in both directions, as the last
  // two rows show. In these rows "0" switches the stack off, while "1" and "full" switch it on.
  const Case cases[] = {
      {{}, false},
      {{{"ORVIK_BACKTRACE", "1"}}, true},
      {{{"ORVIK_BACKTRACE", "0"}}, false},
      {{{"ORVIK_CONVERTER_BACKTRACE", "0"}, {"ORVIK_BACKTRACE", "1"}}, false},
      {{{"ORVIK_CONVERTER_BACKTRACE", "full"}, {"ORVIK_BACKTRACE", "0"}}, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("a.csv", lodas_file("1", "2", "a\r\n"));
    // Provokes the failure whose report may carry a stack.
    fs::create_directory(dir.path() / "Zusammenfassung_1_2.csv");
    RunOptions options;
    options.environment = c.environment;
    // Keeps values inherited from the tester's shell out of the result. The child removes
    // variables before it sets others, so a name may stand in both lists and still arrive with the
    // row's value.
    options.unset_environment = {"ORVIK_BACKTRACE", "ORVIK_CONVERTER_BACKTRACE"};
    RunLog run = run_in(dir.path(), options);
    EXPECT_EQ(run.result.exit_status, 1);
    const std::string& report = run.result.standard_error;
    // Only the beginning is compared, because a stack may follow the cause; the report itself must
    // be the same with and without it.
    EXPECT_EQ(
        report.rfind(
            "Error: IoError occurred\n\nCaused by:\n    " + directory_in_the_way_cause() + "\n", 0),
        0u)
        << report;
    EXPECT_EQ(report.find("\n\nStack backtrace:\n") != std::string::npos, c.expect_stack) << report;
  }
}

TEST(RunSequenceTest, StandardOutputClosedStillWritesLogAndFiles) {
  TempDir dir;
  dir.write("a.csv", lodas_file("1", "2", "a\r\n"));
  // On POSIX a newly opened file gets the lowest free descriptor, so a program started without
  // descriptor 1 may get that number for a file of its own. The exact comparison of the summary
  // would show console output that ended up in it.
  RunResult result = run_converter({.working_directory = dir.path(), .close_stdout = true});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_1_2.csv"),
                  lodas_file("1", "2", "a\r\n"));
  // There is no captured output to compare the log with, so its first and last steps are looked up
  // in it directly.
  const std::string log = read_bytes(dir.path() / "log.txt");
  EXPECT_NE(log.find(kBanner), std::string::npos);
  EXPECT_NE(log.find("    Wrote 1 entries\n"), std::string::npos);
}

}  // namespace
}  // namespace converter::e2e
