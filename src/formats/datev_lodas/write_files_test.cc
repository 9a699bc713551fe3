/*
 * Feeds small input files through parse_file and then write_files, and compares the resulting
 * summaries byte for byte, since the line breaks and raw bytes of the inputs are part of the
 * result. The WriteFilesTest cases run on the real disk inside a temporary working directory. The
 * ReplaceSummaryTest cases use an in-memory file system instead, wrapped for injected errors where
 * needed, which lets them stage failures, links and FIFOs. Parsing has to come first: write_files
 * works from the groups collected by then.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/datev_lodas/datev_lodas.h"
#include "testing/bytes_equal.h"
#include "testing/fake_file_system.h"
#include "testing/os_error_codes.h"
#include "testing/temp_dir.h"

namespace converter::formats::datev_lodas {

namespace {

namespace fs = std::filesystem;

// Summaries are written under bare relative names, so each test needs a working directory of its
// own. The inputs go to its "in" subfolder, which keeps them apart from the output.
class WriteFilesTest : public ::testing::Test {
 protected:
  WriteFilesTest() : cwd_(dir_.path()) {}

  // Returns void because the ASSERT macros need it. A failed assertion leaves just this helper,
  // and the calling test carries on.
  void parse(const std::string& name, std::string_view content) {
    dir_.write("in/" + name, content);
    FormatResult result = lodas_.parse_file(fs::path("in") / name);
    ASSERT_FALSE(result.has_value()) << result->message();
  }

  // A set, because directory iteration has no defined order. Directories count as well as files,
  // so a stray entry of either sort makes a comparison fail.
  std::set<std::string> summary_names() const {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(dir_.path())) {
      if (item.path().filename() != "in") names.insert(item.path().filename().string());
    }
    return names;
  }

  // The declaration order matters: cwd_ is built from dir_.path(), and members are destroyed in
  // reverse, so lodas_ and cwd_ are gone before the directory is.
  testing::TempDir dir_;
  testing::ScopedCwd cwd_;
  DatevLodas lodas_;
};

// An empty group store is a success, not an error: write_files returns before it looks at a single
// name.
TEST_F(WriteFilesTest, NoGroupsTouchesNothing) {
  EXPECT_FALSE(lodas_.write_files().has_value());
  EXPECT_TRUE(summary_names().empty());
}

// The marker line already ends in CRLF here, so nothing is normalised and output equals input. The
// bytes \xFC, \xE4 and \xF6 are not valid UTF-8 in these places, so a detour through decoded text
// would show, as would numbers losing their leading zeros.
TEST_F(WriteFilesTest, SingleFileWithOneCrLfRoundTripsByteForByte) {
  const std::string input =
      "[Allgemein]\r\nBeraterNr=004711\r\nMandantenNr=00123\r\nName=M\xFCller\r\n"
      "[Bewegungsdaten]\r\n1;\xE4\xF6\xFC;2\r\n3;4\r\n";
  parse("a.csv", input);
  lodas_.set_extension("csv");
  ASSERT_FALSE(lodas_.write_files().has_value());
  EXPECT_EQ(summary_names(), std::set<std::string>{"Zusammenfassung_004711_00123.csv"});
  EXPECT_BYTES_EQ(testing::read_bytes("Zusammenfassung_004711_00123.csv"), input);
}

// The blank lines before A1 are dropped and d.csv adds nothing. The notes of c.csv open another
// section, so the marker must be repeated before E1, or E1 would count as a note. The first marker
// gets CRLF although its input used LF; the repeated one ends in LF.
TEST_F(WriteFilesTest, JoinsDataInParseOrderWithOneCrLfMarkerLine) {
  parse("a.csv", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\n\n\nA1\nA2");  // no final break
  parse("b.csv", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\r\nB1\n");
  parse("c.csv", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nC1\n[Hinweisdaten]\nnote");
  parse("d.csv", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\n");  // no data at all
  parse("e.csv", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nE1");
  // No extension set: the summary is a .csv. A line break where a file's data
  // lacks one, a marker line after notes; nothing after the last file.
  ASSERT_FALSE(lodas_.write_files().has_value());
  EXPECT_BYTES_EQ(
      testing::read_bytes("Zusammenfassung_1_2.csv"),
      "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\r\nA1\nA2\nB1\nC1\n[Hinweisdaten]\nnote\n"
      "[Bewegungsdaten]\nE1");
}

// The inputs' own extensions play no part: a.csv ends up in a .txt summary too.
TEST_F(WriteFilesTest, ExtensionAppliesToEveryGroup) {
  parse("a.csv", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nA\n");
  parse("b.txt", "BeraterNr=3 MandantenNr=4\n[Bewegungsdaten]\nB\n");
  lodas_.set_extension("txt");
  ASSERT_FALSE(lodas_.write_files().has_value());
  EXPECT_EQ(summary_names(),
            (std::set<std::string>{"Zusammenfassung_1_2.txt", "Zusammenfassung_3_4.txt"}));
}

// A different line break in the header is enough to make a separate group. For numbers 1 and 2,
// the files 1.csv, 2.csv and 4.csv get ranks 0, 1 and 2, hence no suffix, _2 and _3. The numbers 9
// and 9 count from 0 on their own, and 5.csv joins the group of 1.csv because its header bytes
// match.
TEST_F(WriteFilesTest, SharedNumbersWithOtherHeadersGetNumberedNamesByFirstAppearance) {
  parse("1.csv", "BeraterNr=1 MandantenNr=2\r\n[Bewegungsdaten]\r\nfirst\r\n");
  parse("2.csv", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nsecond\n");
  parse("3.csv", "BeraterNr=9 MandantenNr=9\n[Bewegungsdaten]\nother\n");
  parse("4.csv", "BeraterNr=1 MandantenNr=2 v3\n[Bewegungsdaten]\nthird\n");
  parse("5.csv", "BeraterNr=1 MandantenNr=2\r\n[Bewegungsdaten]\r\nfirst again\r\n");
  ASSERT_FALSE(lodas_.write_files().has_value());
  EXPECT_EQ(summary_names(),
            (std::set<std::string>{"Zusammenfassung_1_2.csv", "Zusammenfassung_1_2_2.csv",
                                   "Zusammenfassung_1_2_3.csv", "Zusammenfassung_9_9.csv"}));
  EXPECT_BYTES_EQ(testing::read_bytes("Zusammenfassung_1_2.csv"),
                  "BeraterNr=1 MandantenNr=2\r\n[Bewegungsdaten]\r\nfirst\r\nfirst again\r\n");
  EXPECT_BYTES_EQ(testing::read_bytes("Zusammenfassung_1_2_2.csv"),
                  "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\r\nsecond\n");
  EXPECT_BYTES_EQ(testing::read_bytes("Zusammenfassung_1_2_3.csv"),
                  "BeraterNr=1 MandantenNr=2 v3\n[Bewegungsdaten]\r\nthird\n");
}

// The old content is far longer than the new, so any tail left over from it would show in the
// comparison.
TEST_F(WriteFilesTest, OverwritesLongerOldFile) {
  dir_.write("Zusammenfassung_1_2.csv", std::string(10000, 'x'));
  parse("a.csv", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nA\n");
  ASSERT_FALSE(lodas_.write_files().has_value());
  EXPECT_BYTES_EQ(testing::read_bytes("Zusammenfassung_1_2.csv"),
                  "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\r\nA\n");
}

TEST_F(WriteFilesTest, NameTakenByDirectoryIsIoError) {
  fs::create_directory(dir_.path() / "Zusammenfassung_1_2.csv");
  parse("a.csv", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nA\n");
  FormatResult result = lodas_.write_files();
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->kind(), FormatError::Kind::IoError);
  // The system code for this refusal differs between platforms, so a helper supplies it.
  EXPECT_EQ(result->io()->os_code(), converter::testing::directory_written_as_file_code());
  EXPECT_TRUE(fs::is_directory(dir_.path() / "Zusammenfassung_1_2.csv"));
}

// Every step of replacing a summary can fail; each failure must leave what
// stood at the name as it was and no spool file behind. A write that fails
// while the file is read (a full disk) fails the group in the writing phase.
TEST(ReplaceSummaryTest, FailureAtAnyStepKeepsTheOldSummaryAndLeavesNoSpoolFile) {
  using testing::Operation;
  const std::string name = "Zusammenfassung_1_2.csv";
  const std::string input = "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nA\n";
  const std::string written = "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\r\nA\n";
  // Compared whole further down: write_files has to hand on the file system's error unchanged.
  const platform::IoError failure = platform::IoError::from_os(28);
  // `name` in here is the label for the trace; the outer `name` is the summary's path.
  struct Case {
    const char* name;
    Operation operation;  // kEntryType: no fault, the run succeeds
    bool on_spool;        // the fault's path: the spool files', else the summary's
  };
  const Case cases[] = {
      {"no fault", Operation::kEntryType, false}, {"check", Operation::kCheckReplaceable, false},
      {"create", Operation::kCreateSpool, true},  {"write", Operation::kSpoolWrite, true},
      {"publish", Operation::kPublish, false},
  };
  for (const Case& c : cases) {
    for (const bool old_summary : {false, true}) {
      // Small groups wait in memory; with no memory at all, the data goes to
      // a spool file while it is read.
      for (const std::size_t budget : {std::size_t{1} << 20, std::size_t{0}}) {
        SCOPED_TRACE(std::string(c.name) + (old_summary ? ", old summary" : ", no old summary") +
                     (budget == 0 ? ", spooled while read" : ", held in memory"));
        // A new file system for each combination, so nothing left by one run can hide or cause a
        // failure in the next.
        testing::InMemoryFileSystem memory;
        memory.add_file("in/a.csv", input);
        if (old_summary) memory.add_file(name, "from an earlier run\n");
        testing::FaultInjectingFileSystem fs(memory);
        const bool fails = c.operation != Operation::kEntryType;
        if (fails) fs.fail(c.operation, c.on_spool ? testing::kSpoolPath : fs::path(name), failure);
        SpoolLimits limits;
        limits.memory_budget = budget;
        limits.group_buffer = budget;
        {
          DatevLodas lodas(fs, HashKey::random(), limits);
          // Succeeds even where the spool file cannot be created or written during reading; that
          // error is kept and comes out of write_files.
          ASSERT_FALSE(lodas.parse_file("in/a.csv").has_value());

          FormatResult result = lodas.write_files();
          ASSERT_EQ(result.has_value(), fails);
          if (fails) {
            ASSERT_EQ(result->kind(), FormatError::Kind::IoError);
            EXPECT_EQ(*result->io(), failure);
            // Without an old summary, nullopt means that no partial file has appeared under the
            // name.
            EXPECT_EQ(
                memory.content(name),
                old_summary ? std::optional<std::string>("from an earlier run\n") : std::nullopt);
          } else {
            EXPECT_BYTES_EQ(memory.content(name), written);
          }
          // Nothing but the input folder and the summary (if any) is left.
          std::vector<std::string> expected = {"in"};
          // The summary is expected if it was there before or if this run succeeded; a failed
          // first run leaves just the input folder.
          if (old_summary || !fails) expected.push_back(name);
          std::sort(expected.begin(), expected.end());
          // Listed while `lodas` is still alive, so the cleanup must be the work of write_files
          // and cannot be left to the destructor.
          std::vector<std::string> names = memory.names(".");
          std::sort(names.begin(), names.end());
          EXPECT_EQ(names, expected);
        }
        // Checked after the inner scope has ended, so handles closed by the destructor of `lodas`
        // are accounted for.
        EXPECT_EQ(fs.open_spool_files(), 0u);
      }
    }
  }
}

// `dangling` matters for links alone; the FIFO runs ignore it.
TEST(ReplaceSummaryTest, LinksAndSpecialFilesAtTheNameAreReplacedNeverFollowed) {
  const std::string name = "Zusammenfassung_1_2.csv";
  const std::string input = "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nA\n";
  for (const bool dangling : {false, true}) {
    for (const bool fifo : {false, true}) {
      SCOPED_TRACE(fifo ? "FIFO" : dangling ? "dangling link" : "link to a file");
      testing::InMemoryFileSystem memory;
      memory.add_file("in/a.csv", input);
      if (fifo) {
        memory.add_other(name);
      } else {
        if (!dangling) memory.add_file("elsewhere/victim.csv", "not ours\n");
        memory.add_link(name, "elsewhere/victim.csv");
      }
      DatevLodas lodas(memory);
      ASSERT_FALSE(lodas.parse_file("in/a.csv").has_value());
      ASSERT_FALSE(lodas.write_files().has_value());
      platform::EntryType type;
      // entry_type reports the entry itself and not a link's target, so a regular file here proves
      // that the link or FIFO was replaced.
      ASSERT_FALSE(memory.entry_type(name, &type).has_value());
      EXPECT_EQ(type, platform::EntryType::kRegularFile);
      EXPECT_BYTES_EQ(memory.content(name), "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\r\nA\n");
      // An existing target keeps its content. For a dangling link, nullopt shows that no file was
      // created through it.
      EXPECT_EQ(memory.content("elsewhere/victim.csv"),
                dangling || fifo ? std::nullopt : std::optional<std::string>("not ours\n"));
    }
  }
}

// The small input waits in memory, and check_replaceable runs before publish, so the refusal comes
// before any spool file is created.
TEST(ReplaceSummaryTest, ReadOnlySummaryIsRefusedBeforeAnythingIsWritten) {
  const std::string name = "Zusammenfassung_1_2.csv";
  testing::InMemoryFileSystem memory;
  memory.add_file("in/a.csv", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nA\n");
  memory.add_file(name, "old\n");
  memory.set_read_only(name);
  testing::FaultInjectingFileSystem fs(memory);
  DatevLodas lodas(fs);
  ASSERT_FALSE(lodas.parse_file("in/a.csv").has_value());
  FormatResult result = lodas.write_files();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result->io(), platform::IoError::from_os(EACCES));
  EXPECT_BYTES_EQ(memory.content(name), "old\n");
  EXPECT_TRUE(fs.creations().empty());
}

// The rank counts from 0 and the suffix from 2: rank 0 adds none, rank 1 gives _2 and rank 9 gives
// _10. The header bytes, the key's third field, do not enter the name.
TEST(SummaryFileNameTest, Table) {
  const EntryHeader key{"004711", "00123", "ignored"};
  EXPECT_EQ(summary_file_name(key, "csv", 0), "Zusammenfassung_004711_00123.csv");
  EXPECT_EQ(summary_file_name(key, "txt", 1), "Zusammenfassung_004711_00123_2.txt");
  EXPECT_EQ(summary_file_name(key, "csv", 9), "Zusammenfassung_004711_00123_10.csv");
}

}  // namespace
}  // namespace converter::formats::datev_lodas
