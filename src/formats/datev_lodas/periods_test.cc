/*
 * Checks the month bookkeeping from the outside, by parsing small generated exports through
 * DatevLodas and reading back the pairs, their months and the warning records. The fixture's
 * parser gathers files over several parse calls, as one run would, so the order of the calls
 * decides the order of months and file names. Tests that repeat the same content with other cuts
 * build a new parser for each round, or the counts would add up. CutSource hands over the content
 * split at given offsets, which shows whether a line in two pieces is still counted once.
 */
#include "formats/datev_lodas/periods.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/datev_lodas/datev_lodas.h"
#include "testing/cut_source.h"
#include "testing/fake_file_system.h"
#include "testing/lodas_file.h"

namespace converter::formats::datev_lodas {
namespace {

using testing::CutSource;
using testing::monthly_lines;
using testing::monthly_lodas;

class PeriodsTest : public ::testing::Test {
 protected:
  // A value returned by parse_file means failure. The assertion leaves only this helper, so a test
  // goes on after a failed parse and its later expectations fail as well.
  void parse(const std::string& path, const std::string& content) {
    CutSource source(content, {});
    ASSERT_FALSE(lodas_.parse_file(source, path).has_value()) << path;
  }

  testing::InMemoryFileSystem fs_;
  // Declared after fs_, because members are built in order of declaration and the parser is given
  // fs_ when it is built.
  DatevLodas lodas_{fs_};
};

// November gets 6 entries from the first file and 2 from the third, 8 in all, and stays first
// because it was seen first. The third file adds September after October although the same file
// also holds November.
TEST_F(PeriodsTest, MonthsOfAPairAcrossHeadersInFirstSeenOrder) {
  parse("lohn_november.csv", monthly_lodas("12345", monthly_lines("01/11/2026", 6)));
  // Last month's export with another record description: a group of its own.
  parse("alt/lohn_oktober.csv",
        monthly_lodas("12345", "10;00001;01/10/2026;100;\r\n10;00002;01/10/2026;100;",
                      "10;u_lod_bwd_buchung_standard;pnr#bwd;ABRECHNUNG_ZEITRAUM#bwd;"));
  // One file holding two months.
  parse("nachtrag.csv",
        monthly_lodas("12345", monthly_lines("01/09/2026", 1) + monthly_lines("01/11/2026", 2)));
  // A pair with a single month: it makes up the third group but adds no line to the records.
  parse("other.csv", monthly_lodas("777", monthly_lines("01/11/2026", 3)));
  EXPECT_EQ(lodas_.groups().size(), 3u);
  EXPECT_EQ(lodas_.periods().records(),
            (std::vector<std::string>{
                "Attention: Beraternummer 29098; Mandantennummer 12345: entries for 3 accounting "
                "periods: 01/11/2026 (8 entries), 01/10/2026 (2 entries), 01/09/2026 (1 entries)",
                "    01/11/2026: lohn_november.csv, nachtrag.csv",
                "    01/10/2026: alt/lohn_oktober.csv",
                "    01/09/2026: nachtrag.csv",
            }));
  EXPECT_TRUE(lodas_.periods().any_mixed());
}

// Three dates count: the two November lines at the start and the end of the data, and the October
// line after the movement block is opened again. The dates in the comment, in the line of record
// 11 and under [Hinweisdaten] must not show up, nor may the lines with a word or nothing in the
// month field.
TEST_F(PeriodsTest, OnlyDatesOfMovementLinesCountWhereverTheDataIsCut) {
  const std::string data =
      "* 01/08/2026 in a comment\r\n"
      "\r\n"
      "  \r\n"
      "10;01/11/2026;00001;100;\r\n"
      "10;nach;00002;100;\r\n"
      "10;;00003;100;\r\n"
      "11;01/07/2026;00003;100;\r\n"
      "[Hinweisdaten]\r\n"
      "10;01/06/2026;00004;\r\n"
      "[Bewegungsdaten] \r\n"
      "10;01/10/2026;00005;100;\r\n"
      "10;01/11/2026;00006;100;";  // the last line without a line break
  const std::string file = monthly_lodas("12345", data);
  const std::string expected =
      "Attention: Beraternummer 29098; Mandantennummer 12345: entries for 2 accounting periods: "
      "01/11/2026 (2 entries), 01/10/2026 (1 entries)";
  // Holds because the data is the last part of the generated file.
  const std::size_t data_at = file.size() - data.size();
  // Starts three bytes early, so that cuts just before the data are tried too, and ends with a cut
  // at the very end of the file.
  for (std::size_t cut = data_at - 3; cut <= file.size(); ++cut) {
    SCOPED_TRACE(cut);
    testing::InMemoryFileSystem fs;
    DatevLodas lodas(fs);
    CutSource source(file, {cut});
    ASSERT_FALSE(lodas.parse_file(source, "a.csv").has_value());
    const std::vector<std::string> records = lodas.periods().records();
    // One line that names the pair's months and one for each of the two months.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], expected);
  }
}

// The comment sign is a tab. If lines were trimmed before the check for comments, the second
// description would make the first field a pnr, and the October line would be counted as data.
TEST_F(PeriodsTest, ACommentSignThatIsABlankHidesItsLines) {
  // Trimmed, the comment's first field would be a described record.
  parse("a.csv",
        "BeraterNr=1\r\nMandantenNr=2\r\nKommentarzeichen=\t\r\n[Satzbeschreibung]\r\n"
        "10;t;abrechnung_zeitraum#bwd;\r\n\t10;t;pnr#bwd;\r\n[Bewegungsdaten]\r\n"
        "\t10;01/10/2026;\r\n10;01/11/2026;\r\n");
  ASSERT_EQ(lodas_.periods().pairs().size(), 1u);
  const auto& periods = lodas_.periods().pairs()[0].periods;
  ASSERT_EQ(periods.size(), 1u);
  EXPECT_EQ(periods[0].text, "01/11/2026");
}

TEST_F(PeriodsTest, LinesThatStartAlikeButDifferInTheirMonth) {
  // Lines that share their first bytes with a line seen before, up to or
  // beyond where its month was decided, more starts than are remembered.
  const std::string data =
      "10;x\r\n"              // no month field: says nothing of "10;x;..."
      "10;x;01/10/2026;\r\n"  // October
      "10;x;01/10/2026\r\n"   // October, the line's last field
      "10;x;01/10/20266;\r\n"
      "10;x;01/10/2026x;\r\n"  // no date
      "10;x;01/10/2026x;a\r\n"
      "20;01/09/2026;\r\n"  // a record without a month field
      "20;01/09/2026;\r\n"
      "10;y;\"a;b\";\r\n"
      "10;y;\"a;b\";01/09/2026\r\n"
      "10;z;01/10/2026;\r\n"
      "10;x;01/10/2026;\r\n";
  parse("a.csv",
        monthly_lodas("1", data,
                      "10;t;a#bwd;abrechnung_zeitraum#bwd;\r\n20;u_lod_psd_mitarbeiter;pnr#psd;"));
  ASSERT_EQ(lodas_.periods().pairs().size(), 1u);
  std::vector<std::pair<std::string, std::uint64_t>> found;
  for (const Period& period : lodas_.periods().pairs()[0].periods) {
    found.emplace_back(period.text, period.entries);
  }
  // October's 4 are the two lines that follow "10;x", the "10;z" line and the last line. The
  // five-digit year is a month text of its own, while a date with an x behind it is none. In the
  // "10;y" lines the quoted "a;b" is the month field, so the September date after it is just a
  // further field.
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::uint64_t>>{{"01/10/2026", 4},
                                                                       {"01/10/20266", 1}}));
}

TEST_F(PeriodsTest, StartsLongerThanSixteenBytesThatDifferInTheirLastByte) {
  // The month is the third field, so a settled start runs past the 16 bytes
  // compared at once; the next line differs from it in the start's last byte
  // only, at every length from 17 to 24 bytes.
  std::string data;
  // A width of 2 gives "10;00;01/10/2026", 16 bytes, and the separator makes 17; a width of 9
  // gives 24. The second line of each pair has a 6 where the first has its separator.
  for (std::size_t width = 2; width <= 9; ++width) {
    const std::string start = "10;" + std::string(width, '0') + ";01/10/2026";
    data += start + ";100\r\n" + start + "6;100\r\n";
  }
  parse("a.csv", monthly_lodas("1", data, "10;t;pnr#bwd;abrechnung_zeitraum#bwd;"));
  ASSERT_EQ(lodas_.periods().pairs().size(), 1u);
  std::vector<std::pair<std::string, std::uint64_t>> found;
  for (const Period& period : lodas_.periods().pairs()[0].periods) {
    found.emplace_back(period.text, period.entries);
  }
  // Eight widths, each with one line per month. A comparison that stopped at 16 bytes would move
  // lines from the second month to the first.
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::uint64_t>>{{"01/10/2026", 8},
                                                                       {"01/10/20266", 8}}));
}

// The slot is the first byte times 7 plus the second, modulo 8: "10" gives 391 and "18" gives 399,
// both slot 7. The two records therefore push each other's start out, and the next line of the
// other record has to be looked at again.
TEST_F(PeriodsTest, LongLinesCountedByTheirSettledStartWhereverTheDataIsCut) {
  // Lines of 16 bytes and more are counted by the start that settled an
  // earlier line's month: starts longer than 16 bytes that differ only after
  // them, record numbers that share a slot ("10" and "18"), a line that is
  // its start and a CR, and a block that is no movement block.
  const std::string data =
      "10;aaaa;bbbb;cccc;01/10/2026;x\r\n"
      "10;aaaa;bbbb;cccc;01/10/2026;x\r\n"
      "18;01/09/2026;zzzzzzzzzz\r\n"
      "10;aaaa;bbbb;cccc;01/11/2026;x\r\n"
      "10;aaaa;bbbb;cccc;01/10/2026;y\n"
      "18;01/09/2026;zzzzzzzzzz\r\n"
      "10;aaaa;bbbb;cccc;01/10/2026;\r\n"
      "11;aaaa;bbbb;cccc;01/10/2026;\r\n"  // a record without a description
      "[Hinweisdaten]\r\n"
      "10;aaaa;bbbb;cccc;01/10/2026;x\r\n"
      "[Bewegungsdaten]\r\n"
      "10;aaaa;bbbb;cccc;01/10/2026;x";
  // The month is the fifth field of record 10, which puts it behind the first 16 bytes, and the
  // second field of record 18, which puts it within them.
  const std::string content = monthly_lodas(
      "1", data,
      "10;t;a#bwd;b#bwd;c#bwd;abrechnung_zeitraum#bwd;\r\n18;u;abrechnung_zeitraum#bwd;");
  for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{40}}) {
    SCOPED_TRACE(step);
    testing::InMemoryFileSystem fs;
    DatevLodas lodas(fs);
    std::vector<std::size_t> cuts;
    // A step of 0 makes no cuts and is the plain case; a step of 1 cuts between all bytes.
    for (std::size_t at = step; step > 0 && at < content.size(); at += step) cuts.push_back(at);
    CutSource source(content, cuts);
    ASSERT_FALSE(lodas.parse_file(source, "a.csv").has_value());
    ASSERT_EQ(lodas.periods().pairs().size(), 1u);
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (const Period& period : lodas.periods().pairs()[0].periods) {
      found.emplace_back(period.text, period.entries);
    }
    // October's 5 are the first two lines, the one ending in y, the one that stops after its
    // month, and the last one. The line of record 11 and the one under [Hinweisdaten] are left
    // out.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::uint64_t>>{
                         {"01/10/2026", 5}, {"01/09/2026", 2}, {"01/11/2026", 1}}));
  }
}

// Month number n gets n entries, so a count that lands on the wrong month shows up in the expected
// text. The fourteenth finds no room and is dropped.
TEST_F(PeriodsTest, ThirteenMonthsAreKeptAndThreeFilesNamed) {
  for (int month = 1; month <= 14; ++month) {
    // The first number of the date varies here. Months are told apart by their whole text, so 14
    // different texts are 14 months.
    const std::string period = (month < 10 ? "0" : "") + std::to_string(month) + "/01/2026";
    parse("m" + std::to_string(month) + ".csv", monthly_lodas("1", monthly_lines(period, month)));
  }
  // Four more files with one entry each bring the first month to 5 entries from 5 files; the blank
  // line at their end counts for nothing.
  for (int copy = 0; copy < 4; ++copy) {
    parse("more" + std::to_string(copy) + ".csv",
          monthly_lodas("1", monthly_lines("01/01/2026", 1) + "\r\n"));
  }
  // A file with months of its own beyond the thirteenth keeps nothing of them.
  parse("late.csv",
        monthly_lodas("1", monthly_lines("01/02/2027", 1) + monthly_lines("13/01/2026", 1)));
  ASSERT_EQ(lodas_.periods().pairs().size(), 1u);
  const auto& periods = lodas_.periods().pairs()[0].periods;
  ASSERT_EQ(periods.size(), Periods::kKept);
  EXPECT_EQ(periods[12].text, "13/01/2026");
  EXPECT_EQ(periods[12].entries, 14u);

  const std::vector<std::string> records = lodas_.periods().records();
  // The heading and the 12 listed months; the thirteenth is kept without being listed.
  ASSERT_EQ(records.size(), 13u);
  std::string head =
      "Attention: Beraternummer 29098; Mandantennummer 1: entries for more than 12 accounting "
      "periods: 01/01/2026 (5 entries)";
  for (int month = 2; month <= 12; ++month) {
    head += ", " + std::string(month < 10 ? "0" : "") + std::to_string(month) + "/01/2026 (" +
            std::to_string(month) + " entries)";
  }
  EXPECT_EQ(records[0], head);
  // Five files, of which the first three in parse order are named, leave 2 to be counted.
  EXPECT_EQ(records[1], "    01/01/2026: m1.csv, more0.csv, more1.csv and 2 more file(s)");
  EXPECT_EQ(records[12], "    12/01/2026: m12.csv");
}

// The upper edge of the exact count: 12 months are all listed and the heading says 12, where one
// more would turn it into "more than 12".
TEST_F(PeriodsTest, TwelveMonthsAreAllListedAndCountedExactly) {
  for (int month = 1; month <= 12; ++month) {
    const std::string period = (month < 10 ? "0" : "") + std::to_string(month) + "/01/2026";
    parse("m" + std::to_string(month) + ".csv", monthly_lodas("1", monthly_lines(period, 1)));
  }
  const std::vector<std::string> records = lodas_.periods().records();
  ASSERT_EQ(records.size(), 13u);
  std::string head =
      "Attention: Beraternummer 29098; Mandantennummer 1: entries for 12 accounting periods: "
      "01/01/2026 (1 entries)";
  for (int month = 2; month <= 12; ++month) {
    head +=
        ", " + std::string(month < 10 ? "0" : "") + std::to_string(month) + "/01/2026 (1 entries)";
  }
  EXPECT_EQ(records[0], head);
  EXPECT_EQ(records[12], "    12/01/2026: m12.csv");
}

// Joined without a separator, both pairs would have the key 12345 and share their months; with it
// the keys are "12_345" and "123_45".
TEST_F(PeriodsTest, PairsWhoseNumbersJoinToTheSameDigitsKeepTheirOwnMonths) {
  // Beraternummer 12 with Mandantennummer 345, and 123 with 45.
  const auto file = [](const std::string& adviser, const std::string& client,
                       const std::string& period) {
    std::string text = monthly_lodas(client, monthly_lines(period, 2));
    const std::string fixed = "BeraterNr=29098";
    // Depends on the generated header holding exactly this adviser number; if it were not found,
    // replace would throw.
    text.replace(text.find(fixed), fixed.size(), "BeraterNr=" + adviser);
    return text;
  };
  parse("a.csv", file("12", "345", "01/10/2026"));
  parse("b.csv", file("123", "45", "01/11/2026"));
  ASSERT_EQ(lodas_.periods().pairs().size(), 2u);
  const struct {
    const char* adviser;
    const char* client;
    const char* period;
  } expected[] = {{"12", "345", "01/10/2026"}, {"123", "45", "01/11/2026"}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const PairPeriods& pair = lodas_.periods().pairs()[i];
    EXPECT_EQ(pair.beraternummer, expected[i].adviser);
    EXPECT_EQ(pair.mandantennummer, expected[i].client);
    ASSERT_EQ(pair.periods.size(), 1u);
    EXPECT_EQ(pair.periods[0].text, expected[i].period);
    EXPECT_EQ(pair.periods[0].entries, 2u);
  }
  // Two pairs with a month each are not mixed: months are compared within a pair only.
  EXPECT_TRUE(lodas_.periods().records().empty());
  EXPECT_FALSE(lodas_.periods().any_mixed());
}

TEST_F(PeriodsTest, FailedFilesAndSingleMonthsGiveNothing) {
  parse("a.csv", monthly_lodas("1", monthly_lines("01/11/2026", 2)));
  // Fails after all its data was read: its months are not the pair's.
  CutSource failing(monthly_lodas("1", monthly_lines("01/10/2026", 2)), {40, 200},
                    /*fail_at_end=*/true);
  EXPECT_TRUE(lodas_.parse_file(failing, "b.csv").has_value());
  CutSource failing_new(monthly_lodas("2", monthly_lines("01/10/2026", 2)), {40, 200},
                        /*fail_at_end=*/true);
  // A new pair whose only file fails must not appear at all, not even without months.
  EXPECT_TRUE(lodas_.parse_file(failing_new, "c.csv").has_value());
  // A header without the period field: its dates are not looked at.
  parse("d.csv", monthly_lodas("1", monthly_lines("01/09/2026", 2),
                               "10;u_lod_bwd_buchung_standard;pnr#bwd;"));
  parse("e.csv", monthly_lodas("3", "10;x;\r\n"));

  // Pair 1 keeps only what a.csv gave it: b.csv failed, and d.csv has no month field, so it is not
  // named either. Pair 3 exists although its one line has no date.
  ASSERT_EQ(lodas_.periods().pairs().size(), 2u);
  const auto& pair = lodas_.periods().pairs()[0];
  ASSERT_EQ(pair.periods.size(), 1u);
  EXPECT_EQ(pair.periods[0].entries, 2u);
  EXPECT_EQ(pair.periods[0].shown, std::vector<std::string>{"a.csv"});
  EXPECT_EQ(lodas_.periods().pairs()[1].mandantennummer, "3");
  EXPECT_TRUE(lodas_.periods().records().empty());
  EXPECT_FALSE(lodas_.periods().any_mixed());
}

}  // namespace
}  // namespace converter::formats::datev_lodas
