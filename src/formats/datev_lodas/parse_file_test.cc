/*
 * Tests how a LODAS file is split into its two numbers, header and data, how files are grouped,
 * and how copies are found. One table of cases runs twice: through find_sections() on the whole
 * content, and through parse_file() on the same bytes cut into pieces, up to the published
 * summary. The ParseFileTest tests share a fixture whose `lodas_` gathers state from file to file,
 * so the order in which a test parses its files decides which one counts as the first and which as
 * the copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "formats/datev_lodas/datev_lodas.h"
#include "formats/datev_lodas/summary_spool.h"
#include "testing/bytes_equal.h"
#include "testing/fake_file_system.h"
#include "testing/os_error_codes.h"
#include "testing/temp_dir.h"
#include "text/lf_scan.h"

namespace converter::formats::datev_lodas {

namespace {

using Kind = FormatError::Kind;

// One content and what must come out of it. Where `error` is set, the fields after it stay at
// their defaults and no test looks at them.
struct ParseCase {
  const char* name;
  std::string content;
  std::optional<Kind> error;  // the expected failure, or success
  std::string beraternummer = {};
  std::string mandantennummer = {};
  std::string header_bytes = {};
  std::string data = {};
  std::uint64_t lines = 0;  // the entry count: lines of the data
};

// Ends with a line break, so a marker put after it starts a line, and the expected header is
// exactly this text: the header stops in front of the marker.
const std::string kHead = "[Allgemein]\r\nZiel=LODAS\r\nBeraterNr=4711\r\nMandantenNr=123\r\n";

// The error cases also fix the order of the checks: first BeraterNr, then MandantenNr, then the
// marker. "nothing_but_marker_missing_too" lacks BeraterNr and the marker, and must report the
// number. A new case has to hold both for the whole content and for any cut into pieces.
std::vector<ParseCase> parse_cases() {
  // `lines` counts the data's lines of any kind, not just movement lines:
  // "three_blocks_after_other_sections" has three booked lines, one comment, two further markers
  // and one blank line, which makes 7. An unfinished last line counts too. The CR/LF run after the
  // marker belongs to neither header nor data.
  return {
      {"crlf_file", kHead + "[Bewegungsdaten]\r\n1;2;3\r\n4;5;6\r\n", std::nullopt, "4711", "123",
       kHead, "1;2;3\r\n4;5;6\r\n", 2},
      {"crlf_without_final_break", kHead + "[Bewegungsdaten]\r\n1;2;3\r\n4;5;6", std::nullopt,
       "4711", "123", kHead, "1;2;3\r\n4;5;6", 2},
      {"lf_file", "BeraterNr=1\nMandantenNr=2\n[Bewegungsdaten]\nA\nB", std::nullopt, "1", "2",
       "BeraterNr=1\nMandantenNr=2\n", "A\nB", 2},
      {"leading_zeros_stay", "BeraterNr=004711;MandantenNr=00123\n[Bewegungsdaten]\n", std::nullopt,
       "004711", "00123", "BeraterNr=004711;MandantenNr=00123\n", ""},
      {"blank_after_equals_passed_over",
       "BeraterNr= 1\nBeraterNr=4711X\nMandantenNr=2\n[Bewegungsdaten]\nd\n", std::nullopt, "4711",
       "2", "BeraterNr= 1\nBeraterNr=4711X\nMandantenNr=2\n", "d\n", 1},
      {"inside_a_longer_word", "XBeraterNr=12 YMandantenNr=34\n[Bewegungsdaten]\r\nd", std::nullopt,
       "12", "34", "XBeraterNr=12 YMandantenNr=34\n", "d", 1},
      {"client_number_only_in_data", "BeraterNr=1\n[Bewegungsdaten]\r\nMandantenNr=5;x\r\n",
       std::nullopt, "1", "5", "BeraterNr=1\n", "MandantenNr=5;x\r\n", 1},
      {"both_numbers_only_in_data", "[Bewegungsdaten]\nBeraterNr=7 MandantenNr=8\n", std::nullopt,
       "7", "8", "", "BeraterNr=7 MandantenNr=8\n", 1},
      {"blank_lines_after_marker_skipped",
       "BeraterNr=1 MandantenNr=2\r\n[Bewegungsdaten]\r\n\r\n\n\rdata\r\n", std::nullopt, "1", "2",
       "BeraterNr=1 MandantenNr=2\r\n", "data\r\n", 1},
      {"cr_only_marker_line", "BeraterNr=1 MandantenNr=2[Bewegungsdaten]\rX", std::nullopt, "1",
       "2", "BeraterNr=1 MandantenNr=2", "X", 1},
      {"ends_after_marker_line", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\r\n", std::nullopt,
       "1", "2", "BeraterNr=1 MandantenNr=2\n", ""},
      // Header and data split at the same marker, the first that ends its line:
      // the blocks after it are data, and no byte is in both.
      {"two_markers", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nA\n[Bewegungsdaten]\nB\n",
       std::nullopt, "1", "2", "BeraterNr=1 MandantenNr=2\n", "A\n[Bewegungsdaten]\nB\n", 3},
      {"three_blocks_after_other_sections",
       "[Allgemein]\r\nBeraterNr=4711\r\nMandantenNr=300\r\n[Stammdaten]\r\nu_lod_psd;a\r\n"
       "[Hinweisdaten]\r\nexport 01.11.\r\n[Bewegungsdaten]\r\n1;100\r\n* batch 2\r\n"
       "[Bewegungsdaten]\r\n2;200\r\n\r\n[Bewegungsdaten]\r\n3;300",
       std::nullopt, "4711", "300",
       "[Allgemein]\r\nBeraterNr=4711\r\nMandantenNr=300\r\n[Stammdaten]\r\nu_lod_psd;a\r\n"
       "[Hinweisdaten]\r\nexport 01.11.\r\n",
       "1;100\r\n* batch 2\r\n[Bewegungsdaten]\r\n2;200\r\n\r\n[Bewegungsdaten]\r\n3;300", 7},
      {"first_marker_without_break_second_with",
       "BeraterNr=1 MandantenNr=2 [Bewegungsdaten];[Bewegungsdaten]\nB", std::nullopt, "1", "2",
       "BeraterNr=1 MandantenNr=2 [Bewegungsdaten];", "B", 1},
      {"last_marker_without_break",
       "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nA\n[Bewegungsdaten]", std::nullopt, "1", "2",
       "BeraterNr=1 MandantenNr=2\n", "A\n[Bewegungsdaten]", 2},
      // Windows-1252 'ü' (0xFC) and other non-UTF-8 bytes are carried, never cut.
      {"cp1252_in_header_and_data",
       "Name=M\xFCller\r\nBeraterNr=1 MandantenNr=2\r\n[Bewegungsdaten]\r\nM\xFCller;\xE4\r\nZ\r\n",
       std::nullopt, "1", "2", "Name=M\xFCller\r\nBeraterNr=1 MandantenNr=2\r\n",
       "M\xFCller;\xE4\r\nZ\r\n", 2},
      {"nul_and_invalid_utf8_in_data",
       std::string("BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\n") +
           std::string("\x00\xC0\xAF\xED\xA0\x80\xF5", 7),
       std::nullopt, "1", "2", "BeraterNr=1 MandantenNr=2\n",
       std::string("\x00\xC0\xAF\xED\xA0\x80\xF5", 7), 1},
      {"starts_with_marker", "[Bewegungsdaten]\r\nBeraterNr=1;MandantenNr=2\r\n", std::nullopt, "1",
       "2", "", "BeraterNr=1;MandantenNr=2\r\n", 1},

      {"empty_file", "", Kind::BeraternummerNotFound},
      {"lowercase_key", "beraternr=1 MandantenNr=2\n[Bewegungsdaten]\n",
       Kind::BeraternummerNotFound},
      {"no_digit_after_key", "BeraterNr=\nBeraterNr=x MandantenNr=2\n[Bewegungsdaten]\n",
       Kind::BeraternummerNotFound},
      {"nothing_but_marker_missing_too", "MandantenNr=2\n", Kind::BeraternummerNotFound},
      {"no_client_number", "BeraterNr=1 MandantenNr= 2\n[Bewegungsdaten]\n",
       Kind::MandantennummerNotFound},
      {"client_before_marker_check", "BeraterNr=1\n", Kind::MandantennummerNotFound},
      {"no_marker", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten\n", Kind::BewegungsdatenNotFound},
      {"marker_followed_by_blank", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten] \r\nx",
       Kind::BewegungsdatenNotFound},
      {"marker_at_end_of_file", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]",
       Kind::BewegungsdatenNotFound},
      {"marker_wrong_case", "BeraterNr=1 MandantenNr=2\n[bewegungsdaten]\n",
       Kind::BewegungsdatenNotFound},
  };
}

/// A file given in pieces of `step` bytes, failing after `fail_after` pieces.
class PiecesSource final : public ByteSource {
 public:
  // `step` must not be 0: the empty piece it would give means the end of the file. The default for
  // `fail_after` is a count that no test reaches, so such a source does not fail.
  PiecesSource(std::string content, std::size_t step, std::size_t fail_after = SIZE_MAX)
      : content_(std::move(content)), step_(step), fail_after_(fail_after) {}
  // The end is an empty piece without an error: at the content's end substr() gives an empty view.
  // Pieces point into `content_`, so they hold as long as the source does.
  std::optional<platform::IoError> next(std::string_view* piece) override {
    // Checked before a piece is given: with `fail_after` 3, three calls succeed and the fourth
    // fails. `given_` does not move on then, so later calls fail as well.
    if (given_ == fail_after_) return platform::IoError::from_os(5);
    *piece = std::string_view(content_).substr(std::min(at_, content_.size()), step_);
    // Moves on by the bytes really given, not by `step_`, so `at_` stops exactly at the content's
    // end after a short last piece.
    at_ += piece->size();
    ++given_;
    return std::nullopt;
  }

 private:
  std::string content_;
  std::size_t step_;
  std::size_t fail_after_;
  std::size_t at_ = 0;
  std::size_t given_ = 0;
};

TEST(FindSectionsTest, Table) {
  for (const ParseCase& c : parse_cases()) {
    SCOPED_TRACE(c.name);
    ParsedSections sections;
    FormatResult result = find_sections(c.content, &sections);
    if (c.error) {
      // An ASSERT, since reading kind() from an empty result would be undefined. It ends the whole
      // test, so the cases after a failing one are not run.
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->kind(), *c.error);
      std::uint64_t entries = 0;
      ParsedSections counted;
      // Asking for the line count as well must not change which error is reported.
      const FormatResult counted_result = find_sections(c.content, &counted, &entries);
      ASSERT_TRUE(counted_result.has_value());
      EXPECT_EQ(counted_result->kind(), *c.error);
      continue;
    }
    ASSERT_FALSE(result.has_value()) << result->message();
    EXPECT_EQ(sections.beraternummer, c.beraternummer);
    EXPECT_EQ(sections.mandantennummer, c.mandantennummer);
    EXPECT_EQ(sections.header_bytes, c.header_bytes);
    EXPECT_EQ(std::string_view(c.content).substr(sections.data_offset), c.data);

    // Counting the data's lines on the way changes none of the results.
    ParsedSections counted;
    // Starts at a value that no case expects, so a count that was never written is noticed. A
    // start of 0 would pass unseen in the cases without data lines.
    std::uint64_t entries = 99;
    ASSERT_FALSE(find_sections(c.content, &counted, &entries).has_value());
    EXPECT_EQ(counted.header_bytes, c.header_bytes);
    EXPECT_EQ(counted.data_offset, sections.data_offset);
    EXPECT_EQ(entries, c.lines);

    // Nor does a count of the whole content's LF bytes made by the reader.
    std::uint64_t from_content = 99;
    // Here the count comes from a subtraction. In "crlf_without_final_break" the content has 6 LF,
    // 5 of them in front of the data; the 1 left, plus 1 for the open last line, gives 2.
    ASSERT_FALSE(
        find_sections(c.content, &counted, &from_content, text::count_lf(c.content)).has_value());
    EXPECT_EQ(from_content, c.lines);
  }
}

// The same cases as the reading pass gives them, cut into pieces: a marker, its
// line break or a number split between two reads must change nothing.
TEST(ParseFileInPiecesTest, Table) {
  for (const ParseCase& c : parse_cases()) {
    // Steps of 1 cut between any two bytes; steps of 7 cut the 16-byte marker at changing places.
    // 4096 and SIZE_MAX give each of these short contents in one piece, followed by the empty one.
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, SIZE_MAX}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      // New for each step: with a store kept from the round before, the same content would join
      // its group and double the entry count.
      testing::InMemoryFileSystem memory;
      DatevLodas lodas(memory, HashKey{1, 2});
      PiecesSource source(c.content, step);
      // The bytes come from `source`; "in.csv" is just the name the file goes by.
      const FormatResult result = lodas.parse_file(source, "in.csv");
      if (c.error) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->kind(), *c.error);
        // The table's errors all arise while the head is read, before a group is made.
        EXPECT_EQ(lodas.groups().size(), 0u);
        continue;
      }
      ASSERT_FALSE(result.has_value()) << result->message();
      ASSERT_EQ(lodas.groups().size(), 1u);
      const auto& [key, group] = *lodas.groups().begin();
      EXPECT_EQ(key.beraternummer, c.beraternummer);
      EXPECT_EQ(key.mandantennummer, c.mandantennummer);
      EXPECT_EQ(key.header_bytes, c.header_bytes);
      EXPECT_EQ(count_entries(group), c.lines);
      // The summary gets its final name here, so its content can be looked up only afterwards.
      ASSERT_EQ(lodas.write_files(), std::nullopt);
      // The marker line is written anew: whatever CR/LF run followed the marker in the input is
      // replaced by the one in kMarkerLine. The data stays byte for byte, with no break added to
      // an open last line.
      EXPECT_BYTES_EQ(memory.content(summary_file_name(key, "csv", 0)),
                      c.header_bytes + std::string(kMarkerLine) + c.data);
    }
  }
}

// Thousands of markers that do not end their line must not make the marker
// search quadratic; the first one that does splits header and data.
TEST(FindSectionsTest, ManyMarkersWithoutBreakStayLinear) {
  std::string content = "BeraterNr=1 MandantenNr=2\n";
  // Each marker is followed by the "[" of the next, and the last by the end of the content, so
  // none ends its line and the search has to pass all 200000.
  for (int i = 0; i < 200000; ++i) content += "[Bewegungsdaten]";
  ParsedSections sections;
  FormatResult result = find_sections(content, &sections);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind(), Kind::BewegungsdatenNotFound);

  // Where the last marker starts, taken before more is appended. The line break added next makes
  // it the first marker that ends its line, so the header must be 26 + 199999 * 16 = 3200010 bytes
  // long.
  const std::size_t marker_at = content.size() - 16;
  content += "\r\nx\r\n[Bewegungsdaten]\r\ny";
  std::uint64_t lines = 0;
  ASSERT_FALSE(find_sections(content, &sections, &lines).has_value());
  EXPECT_EQ(sections.header_bytes.size(), marker_at);
  EXPECT_EQ(std::string_view(content).substr(sections.data_offset), "x\r\n[Bewegungsdaten]\r\ny");
  EXPECT_EQ(lines, 3u);
}

class ParseFileTest : public ::testing::Test {
 protected:
  ParseFileTest() : cwd_(dir_.path()) {}

  // Declared before `cwd_`, which is built from its path; members are built in this order and
  // destroyed in reverse. The tests write through `dir_` and parse "./" names, so both must mean
  // the same directory.
  testing::TempDir dir_;
  testing::ScopedCwd cwd_;
  // GoogleTest builds a new fixture for each test, so groups and copies do not carry over from one
  // test to another.
  DatevLodas lodas_;
};

// Four files make three groups: a and b agree in all parts of the key, c differs in its header's
// line break, and d has "01" where the others have "1". Numbers are compared as text, not by
// value.
TEST_F(ParseFileTest, GroupsByNumbersAndExactHeaderBytes) {
  dir_.write("a.csv", "BeraterNr=1 MandantenNr=2\r\n[Bewegungsdaten]\r\nA\r\n");
  dir_.write("b.csv", "BeraterNr=1 MandantenNr=2\r\n[Bewegungsdaten]\r\nB1\r\nB2\r\n");
  dir_.write("c.csv", "BeraterNr=1 MandantenNr=2\n[Bewegungsdaten]\nC\n");  // LF header
  dir_.write("d.csv", "BeraterNr=01 MandantenNr=2\r\n[Bewegungsdaten]\r\nD\r\n");
  for (const char* name : {"./a.csv", "./b.csv", "./c.csv", "./d.csv"}) {
    FormatResult result = lodas_.parse_file(name);
    ASSERT_FALSE(result.has_value()) << name << ": " << result->message();
  }
  ASSERT_EQ(lodas_.groups().size(), 3u);

  const EntryHeaderView crlf{"1", "2", "BeraterNr=1 MandantenNr=2\r\n"};
  ASSERT_TRUE(lodas_.groups().contains(crlf));
  const GroupStore& groups = lodas_.groups();
  for (const auto& [key, group] : groups) {
    if (key.view() != crlf) {
      EXPECT_EQ(group.files, 1u);
      EXPECT_EQ(count_entries(group), 1u);
      continue;
    }
    EXPECT_EQ(group.files, 2u);
    // One line from a.csv and two from b.csv.
    EXPECT_EQ(count_entries(group), 3u);
  }
}

TEST_F(ParseFileTest, FailureLeavesStoreUnchanged) {
  dir_.write("bad.csv", "BeraterNr=1 MandantenNr=2\n");
  FormatResult result = lodas_.parse_file("./bad.csv");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind(), Kind::BewegungsdatenNotFound);
  EXPECT_EQ(lodas_.groups().size(), 0u);
}

TEST_F(ParseFileTest, NumbersLongerThanOneHundredDigitsFailTheirFileOnly) {
  const std::string hundred(100, '7');
  const std::string longer(101, '7');
  struct Case {
    std::string berater;
    std::string mandant;
    const char* payload;  // nullptr: parsed
  };
  // BeraterNr is checked first. The third case passes that check with one digit and fails on
  // MandantenNr. Exactly 100 digits are still allowed.
  const Case cases[] = {
      {hundred, hundred, nullptr},
      {longer, "2", "BeraterNr with 101 digits (at most 100)"},
      {"1", std::string(400, '9'), "MandantenNr with 400 digits (at most 100)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.berater.size());
    // Hides the fixture's `lodas_` on purpose of the count: the group made by the first case would
    // otherwise still be there when the later ones expect none.
    DatevLodas lodas;
    dir_.write("a.csv", "BeraterNr=" + c.berater + " MandantenNr=" + c.mandant +
                            "\r\n[Bewegungsdaten]\r\nA\r\n");
    FormatResult result = lodas.parse_file("./a.csv");
    if (c.payload == nullptr) {
      EXPECT_FALSE(result.has_value());
      EXPECT_EQ(lodas.groups().size(), 1u);
      continue;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind(), Kind::InvalidHeader);
    EXPECT_EQ(result->text(), c.payload);
    EXPECT_EQ(lodas.groups().size(), 0u);
  }
}

TEST_F(ParseFileTest, UnreadableFileIsIoErrorWithOsCode) {
  FormatResult missing = lodas_.parse_file("./missing.csv");
  ASSERT_TRUE(missing.has_value());
  ASSERT_EQ(missing->kind(), Kind::IoError);
  EXPECT_EQ(missing->io()->os_code(), converter::testing::missing_file_code());

  // The name looks like a data file, but reading it fails. The expected codes come from helpers,
  // because they depend on the platform.
  std::filesystem::create_directory(dir_.path() / "dir.csv");
  FormatResult directory = lodas_.parse_file("./dir.csv");
  ASSERT_TRUE(directory.has_value());
  ASSERT_EQ(directory->kind(), Kind::IoError);
  EXPECT_EQ(directory->io()->os_code(), converter::testing::directory_read_as_file_code());
  EXPECT_EQ(lodas_.groups().size(), 0u);
}

TEST_F(ParseFileTest, CopiesNameTheFirstFileThatParsedWithTheirData) {
  std::string data;
  for (int i = 0; i < 2000; ++i) data += "10;" + std::to_string(i) + ";100;\r\n";
  const std::string file = "BeraterNr=1 MandantenNr=2\r\n[Bewegungsdaten]\r\n" + data;
  // Numbers after the marker: the file is held whole before its group is known.
  const std::string late = "[Bewegungsdaten]\r\n" + data + "BeraterNr=1 MandantenNr=2\r\n";
  const struct {
    const char* path;
    std::string content;
    std::size_t step;
    // The failing entry gets the number of pieces, rounded up: its 26935 bytes make 27 pieces of
    // up to 1000, and the 28th call, which would have given the empty piece, fails.
    std::size_t fail_after;
    // Empty where the file is no copy. "sub/copy.csv" has one more blank in its header, so it gets
    // a group of its own, yet its data still makes it a copy. In "late.csv" the line with the
    // numbers is part of the data, so it does not match "first.csv".
    std::optional<std::string> earlier;
  } files[] = {
      // Fails after all of its data was sent, at the read that would have
      // found its end: not a first file.
      {"failed.csv", file, 1000, (file.size() + 999) / 1000, std::nullopt},
      {"first.csv", file, 1 << 20, SIZE_MAX, std::nullopt},
      {"copy in pieces.csv", file, 7, SIZE_MAX, "first.csv"},
      {"sub/copy.csv", "BeraterNr=1 MandantenNr=2 \r\n[Bewegungsdaten]\r\n" + data, 4096, SIZE_MAX,
       "first.csv"},
      {"late.csv", late, 100, SIZE_MAX, std::nullopt},
      {"late copy.csv", late, 3000, SIZE_MAX, "late.csv"},
  };
  std::uint64_t copies = 0;
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    PiecesSource source(f.content, f.step, f.fail_after);
    const FormatResult result = lodas_.parse_file(source, f.path);
    EXPECT_EQ(result.has_value(), f.fail_after != SIZE_MAX);
    if (f.earlier) ++copies;
    // Compared after each file, so a wrong count shows at the file that caused it. The failed file
    // must leave it at 0.
    ASSERT_EQ(lodas_.same_data().copies(), copies);
    if (f.earlier) {
      const auto& last = lodas_.same_data().listed().back();
      EXPECT_EQ(last.path, f.path);
      EXPECT_EQ(last.earlier, *f.earlier);
    }
  }
}

// Data that starts with blanks: whether it holds anything else is seen in
// whichever piece brings it, not judged on the first.
TEST_F(ParseFileTest, ACopyWhoseDataStartsBlankIsFoundInOneBytePieces) {
  const std::string file = "BeraterNr=1 MandantenNr=2\r\n[Bewegungsdaten]\r\n" +
                           std::string(300, ' ') + "\r\n10;1;100\r\n";
  for (const char* name : {"a.csv", "b.csv"}) {
    PiecesSource source(file, 1);
    ASSERT_FALSE(lodas_.parse_file(source, name).has_value()) << name;
  }
  // Must hold before back() is called on the list, which needs an entry.
  ASSERT_EQ(lodas_.same_data().copies(), 1u);
  EXPECT_EQ(lodas_.same_data().listed().back().earlier, "a.csv");
}

TEST_F(ParseFileTest, TheFirstTenCopiesAreListedAndAllCounted) {
  const std::string file = "BeraterNr=1 MandantenNr=2\r\n[Bewegungsdaten]\r\nA\r\n";
  for (int i = 0; i < 13; ++i) {
    PiecesSource source(file, 64);
    ASSERT_FALSE(lodas_.parse_file(source, std::to_string(i) + ".csv").has_value());
  }
  // Of 13 equal files the first, 0.csv, is the original and the other 12 are copies.
  EXPECT_EQ(lodas_.same_data().copies(), 12u);
  ASSERT_EQ(lodas_.same_data().listed().size(), SameData::kListed);
  // The list keeps the earliest copies, 1.csv to 10.csv, so index 9 is 10.csv. Its `earlier` is
  // the original, not the copy parsed just before it.
  EXPECT_EQ(lodas_.same_data().listed()[9].path, "10.csv");
  EXPECT_EQ(lodas_.same_data().listed()[9].earlier, "0.csv");
}

}  // namespace
}  // namespace converter::formats::datev_lodas
