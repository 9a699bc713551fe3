/*
 * Checks which movement lines are named as faulty, with exact record texts and line numbers.
 * records_of builds a whole file and sends its data through the chain of LineCursor, MovementLines
 * and FileLineFaults. Two tables vary the data under one header and then the header itself; a
 * random test calls FileLineFaults::line directly and compares it with line_fault; the last test
 * moves the cuts between pieces. The layout is made from the header alone, so MovementLines has to
 * be told the number of the first data line.
 */
#include "formats/datev_lodas/line_faults.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/datev_lodas/line_cursor.h"
#include "formats/datev_lodas/movement_lines.h"
#include "formats/log_records.h"

namespace converter::formats::datev_lodas {
namespace {

const std::string kHeader =
    "[Allgemein]\r\nBeraterNr=1\r\nMandantenNr=2\r\nFeldtrennzeichen=;\r\n"
    "Kommentarzeichen=*\r\n\r\n[Satzbeschreibung]\r\n"
    "10;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;la_eigene#bwd;\r\n"
    "20;u_lod_psd_mitarbeiter;pnr_betriebliche#psd;duevo_familienname#psd;\r\n\r\n";

/// The records of a file of `header` and `data` (after a "[Bewegungsdaten]"
/// line), its data read in pieces of `step` bytes (0: at once).
std::vector<std::string> records_of(const std::string& header, const std::string& data,
                                    std::size_t step = 0) {
  const std::string head = header + "[Bewegungsdaten]\r\n";
  std::uint64_t first_line = 1;
  for (char c : head) first_line += c == '\n' ? 1 : 0;
  const Layout layout = Layout::from_header(header);
  FileLineFaults faults(layout);
  MovementLines<FileLineFaults> lines(layout, first_line, faults);
  LineCursor cursor(&lines);
  // One more than the size, so that the step is not 0 even for empty data and the loop ends.
  if (step == 0) step = data.size() + 1;
  for (std::size_t at = 0; at < data.size(); at += step) cursor.feed(data.substr(at, step));
  cursor.finish();
  // LineFaults::prepare asks any() whether to keep a file, so it must agree with what records()
  // shows.
  EXPECT_EQ(faults.any(), !faults.records().empty());
  return faults.records();
}

// The data's first line is line 12 of these files.
TEST(LineFaultsTest, EachReasonAloneAndTheFirstOfSeveral) {
  const struct {
    const char* name;
    // In the quoted case "a;b" and "1""2;3" are one value each: the first line has 3, and only the
    // y of the second makes 4.
    std::string data;
    std::vector<std::string> records;
  } cases[] = {
      {"a good line", "10;01/11/2026;00007;100;\r\n", {}},
      {"a record number not described",
       "30;01/11/2026;00007;\r\n",
       {"    Line 12: record 30 is not described in [Satzbeschreibung]"}},
      {"a long record number is cut",
       "123456789012345678901234;x\r\n",
       {"    Line 12: record 12345678901234567890... is not described in [Satzbeschreibung]"}},
      {"a value beyond the described fields",
       "10;01/11/2026;00007;100;5,00\r\n",
       {"    Line 12: 4 values where record 10 describes 3"}},
      {"empty fields at the end are no values", "10;01/11/2026;00007;100;;; \t;\r\n", {}},
      {"fewer values than described", "10;01/11/2026\r\n", {}},
      {"a Personalnummer of six digits",
       "10;01/11/2026;100023;100;\r\n",
       {"    Line 12: Personalnummer 100023 has more than 5 digits (LODAS allows 5)"}},
      {"leading zeros are not counted", "10;01/11/2026;012345;100;\r\n", {}},
      {"a Personalnummer that is no number", "10;01/11/2026;A100023;100;\r\n", {}},
      {"the company's own number may be long", "20;123456789012;M\xFCller\r\n", {}},
      {"text in UTF-8",
       "10;01/11/2026;00007;100;\r\n10;01/11/2026;00008;B\xC3\xBCro\r\n",
       {"    Line 13: text in UTF-8, which LODAS reads as ANSI"}},
      {"three- and four-byte UTF-8",
       "10;\xE2\x82\xAC;\r\n10;\xF0\x9F\x98\x80;\r\n",
       {"    Line 12: text in UTF-8, which LODAS reads as ANSI",
        "    Line 13: text in UTF-8, which LODAS reads as ANSI"}},
      {"Windows-1252 umlauts and a cut sequence", "10;01/11/2026;00007;K\xFC\xDF\xC3;\r\n", {}},
      {"several reasons: only the first",
       "30;\xC3\xBC;1;2;3;4;5\r\n10;1;123456;3;4;\r\n",
       {"    Line 12: record 30 is not described in [Satzbeschreibung]",
        "    Line 13: 4 values where record 10 describes 3"}},
      {"UTF-8 in a comment line or a notes block",
       "* B\xC3\xBCro\r\n[Notizen]\r\nB\xC3\xBCro\r\n",
       {}},
      {"more than three lines",
       "30;a\r\n30;b\r\n\r\n* x\r\n30;c\r\n10;1;123456;\r\n30;d\r\n",
       {"    Line 12: record 30 is not described in [Satzbeschreibung]",
        "    Line 13: record 30 is not described in [Satzbeschreibung]",
        "    Line 16: record 30 is not described in [Satzbeschreibung]", "    and 2 more line(s)"}},
      {"line numbers with LF alone and blank lines",
       "\n\n10;1;2;3;4\n",
       {"    Line 14: 4 values where record 10 describes 3"}},
      {"a second movement block after a notes block",
       "10;1;2;3;\r\n[Notizen]\r\n30;x\r\n[Bewegungsdaten] \r\n30;y\r\n",
       {"    Line 16: record 30 is not described in [Satzbeschreibung]"}},
      {"blanks around the record number", " 10 ;01/11/2026;00007;100;\r\n", {}},
      {"quoted values holding separators and doubled quotes",
       "10;\"a;b\";\"1\"\"2;3\";\"x\"\r\n10;\"a;b\";\"1\"\"2;3\";\"x\";y\r\n",
       {"    Line 13: 4 values where record 10 describes 3"}},
      {"a quoted Personalnummer",
       "10;1;\" 123456 \";3\r\n",
       {"    Line 12: Personalnummer 123456 has more than 5 digits (LODAS allows 5)"}},
      {"a last line without a line break",
       "10;1;2;3;4",
       {"    Line 12: 4 values where record 10 describes 3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records_of(kHeader, c.data), c.records);
  }
}

TEST(LineFaultsTest, TheHeaderDecidesTheSignsAndTheDescriptions) {
  const struct {
    const char* name;
    std::string header;
    std::string data;
    std::vector<std::string> records;
  } cases[] = {
      {"no [Satzbeschreibung]: only UTF-8 is looked for",
       "BeraterNr=1\r\nMandantenNr=2\r\n",
       "99;1;2;3;4;5;6\r\n10;B\xC3\xBCro\r\n",
       {"    No [Satzbeschreibung] in the header: LODAS cannot place its movement lines",
        "    Line 5: text in UTF-8, which LODAS reads as ANSI"}},
      {"a number described twice: the first counts",
       "[Satzbeschreibung]\r\n10;t;pnr#bwd;\r\n10;t;a#bwd;b#bwd;c#bwd;\r\n",
       "10;1;2\r\n",
       {"    Line 5: 2 values where record 10 describes 1"}},
      {"a Personalnummer field named in another case",
       "[Satzbeschreibung]\r\n10;t;PNR#BWD;x#bwd\r\n",
       "10;1234567;2\r\n",
       {"    Line 4: Personalnummer 1234567 has more than 5 digits (LODAS allows 5)"}},
      {"no Kommentarzeichen: '*' lines are comments",
       "[Satzbeschreibung]\r\n10;t;pnr#bwd;\r\n",
       "* 30;x;y\r\n",
       {}},
      {"another comment sign: '*' lines are lines",
       "Kommentarzeichen=#\r\n[Satzbeschreibung]\r\n10;t;pnr#bwd;\r\n",
       "# x\r\n* 30;x\r\n",
       {"    Line 6: record * 30 is not described in [Satzbeschreibung]"}},
      {"a comma as separator and another quote",
       "Feldtrennzeichen=,\r\nStringbegrenzer='\r\n[Satzbeschreibung]\r\n10,t,pnr#bwd,x#bwd,\r\n",
       "10,'123456',x\r\n10,'1,2',x,y\r\n",
       {"    Line 6: Personalnummer 123456 has more than 5 digits (LODAS allows 5)",
        "    Line 7: 3 values where record 10 describes 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records_of(c.header, c.data), c.records);
  }
}

// Most lines are judged by a quick look at bit masks of the whole line; it
// must name exactly the lines that the look at each field names, whatever
// their bytes and length.
TEST(LineFaultsTest, TheQuickLookAgreesWithTheLookAtEachField) {
  // In the second header the Personalnummer is the fourth of five fields, so the quick look has to
  // drop three separator bits to find it. 1234567 with its separator fills the 8 bytes that a
  // PlainRecord compares, the longest number it can hold.
  const std::string headers[] = {
      kHeader,
      "Feldtrennzeichen=,\r\nStringbegrenzer='\r\n[Satzbeschreibung]\r\n"
      "10,t,a#bwd,b#bwd,c#bwd,pnr#bwd,d#bwd,\r\n1234567,t,pnr#bwd,x#bwd\r\n",
  };
  // Pieces that make or break a fault: separators of both headers, quotes,
  // blanks, digit runs with and without leading zeros, ANSI umlauts, UTF-8
  // sequences whole and cut, described and other record numbers.
  const std::string pieces[] = {";",
                                ",",
                                "\"",
                                "'",
                                " ",
                                "\t",
                                "0",
                                "00007",
                                "100023",
                                "012345",
                                "1234567",
                                "x",
                                "Kasse",
                                "K\xFC",
                                "B\xC3\xBC",
                                "\xC3",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                "10",
                                "20",
                                "1234567",
                                "30",
                                ";\"1;2\"",
                                ",'1,2'",
                                ";\" 123456 \"",
                                ",'123456'"};
  // A fixed seed, and a plain remainder instead of a library distribution, give the same lines on
  // every run and platform.
  std::mt19937 random(20261218);
  for (const std::string& header : headers) {
    const Layout layout = Layout::from_header(header);
    // Each header describes two of the three numbers, so the third gives lines with a record that
    // is not described; the empty start leaves the number to the pieces.
    const std::string starts[] = {std::string("10") + layout.separator(),
                                  std::string("20") + layout.separator(),
                                  std::string("1234567") + layout.separator(), ""};
    for (int i = 0; i < 20000; ++i) {
      std::string line = starts[random() % std::size(starts)];
      // Target sizes run from 8 to 77 bytes: below, within and above the 16 to 64 that the quick
      // look takes. The last piece may go a little over.
      const std::size_t size = 8 + random() % 70;
      while (line.size() < size) line += pieces[random() % std::size(pieces)];
      // A new check per line, so that kNamed cannot turn a fault into a mere count.
      FileLineFaults faults(layout);
      faults.line(line, 7);
      // look_closer asks line_fault itself, so a difference can only come from a faulty line that
      // passes_quickly let through. A good line it turns down costs time but changes nothing here.
      const std::string fault = line_fault(layout, line);
      std::vector<std::string> expected;
      if (!fault.empty()) expected.push_back(records::line_fault(7, fault));
      ASSERT_EQ(faults.records(), expected) << "line: " << line;
    }
  }
}

TEST(LineFaultsTest, LinesCutAtEveryPositionBetweenReads) {
  // Four lines with three faults, as many as kNamed, so no closing record follows. At some steps
  // the cut parts CR from LF or C3 from BC; the carried line is joined again before any check sees
  // it.
  const std::string data =
      "10;01/11/2026;00007;100;\r\n10;01/11/2026;100023;100;\r\n10;B\xC3\xBCro\r\n30;x\r\n";
  const std::vector<std::string> expected = {
      "    Line 13: Personalnummer 100023 has more than 5 digits (LODAS allows 5)",
      "    Line 14: text in UTF-8, which LODAS reads as ANSI",
      "    Line 15: record 30 is not described in [Satzbeschreibung]"};
  for (std::size_t step = 1; step <= data.size(); ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(records_of(kHeader, data, step), expected);
  }
}

}  // namespace
}  // namespace converter::formats::datev_lodas
