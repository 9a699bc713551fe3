/*
 * Checks how a header becomes a Layout and how that layout then finds the accounting month in a
 * data line. A table of header, line and expected month drives from_header() and period_of(), and
 * where period_of() reports a deciding prefix, the same month is asked for again with other bytes
 * behind that prefix. Two smaller tests cover the signs a header sets or leaves at their defaults,
 * and the texts that looks_like_date() takes or refuses. The tests share nothing but one constant
 * header, so their order does not matter.
 */
#include "formats/datev_lodas/lodas_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace converter::formats::datev_lodas {
namespace {

// Names count from the third column on, so the month is data field 1 and pnr#bwd is data field 2.
// The last ";" leaves an empty name at the end, which from_header() drops: the record has 3
// fields, not 4.
const std::string kStandard =
    "[Allgemein]\r\nBeraterNr=1\r\nMandantenNr=2\r\nFeldtrennzeichen=;\r\n"
    "Kommentarzeichen=*\r\n\r\n[Satzbeschreibung]\r\n"
    "10;u_lod_bwd_buchung_standard;abrechnung_zeitraum#bwd;pnr#bwd;la_eigene#bwd;\r\n\r\n";

TEST(LayoutTest, PeriodOfADataLine) {
  // A header column lies one further right than its data field, because the table name has no
  // counterpart in the data. In "10;t;pnr#bwd;la#bwd;Abrechnung_Zeitraum#BWD" the month is column
  // 4 counted from 0, and so field 3 of "10;00007;100;2026-10-01;x".
  const struct {
    const char* name;
    std::string header;
    std::string line;
    std::string period;  // empty: none
  } cases[] = {
      {"second field", kStandard, "10;01/11/2026;00007;100;", "01/11/2026"},
      {"the last field, without a separator after it", kStandard, "10;01/11/2026", "01/11/2026"},
      {"another position, its name in mixed case",
       "[Satzbeschreibung]\n10;t;pnr#bwd;la#bwd;Abrechnung_Zeitraum#BWD;x#bwd\n",
       "10;00007;100;2026-10-01;x", "2026-10-01"},
      {"a quoted field holding the separator in front",
       "[Satzbeschreibung]\n10;t;text#bwd;abrechnung_zeitraum#bwd;\n",
       "10;\"Lager;Süd\";01/10/2026;", "01/10/2026"},
      {"doubled quotes before a separator in front",
       "[Satzbeschreibung]\n10;t;text#bwd;abrechnung_zeitraum#bwd;\n",
       "10;\"a\"\";b\"\";\";01/10/2026;", "01/10/2026"},
      {"a quoted part with text after it up to the separator",
       "[Satzbeschreibung]\n10;t;text#bwd;abrechnung_zeitraum#bwd;\n", "10;\"a;b\"c;d;01/10/2026",
       ""},
      {"the period itself quoted, blanks inside and out", kStandard, "10; \" 01/10/2026 \" ;7",
       "01/10/2026"},
      {"a comma separator and blanks around fields",
       "Feldtrennzeichen=,\r\n[Satzbeschreibung]\r\n 10 , t , abrechnung_zeitraum#bwd ,\r\n",
       " 10\t,  01.10.2026 , x;y", "01.10.2026"},
      {"another quote sign",
       "Stringbegrenzer='\n[Satzbeschreibung]\n10;t;a#bwd;abrechnung_zeitraum#bwd\n",
       "10;'x;\"y';01/10/2026", "01/10/2026"},
      {"an empty period", kStandard, "10;;00007;", ""},
      {"a period of blanks", kStandard, "10;  ;00007;", ""},
      {"a record number that is not described", kStandard, "11;01/10/2026;00007;", ""},
      {"a record without the field, whose number starts another's",
       "[Satzbeschreibung]\n1;t;pnr#bwd\n10;t;abrechnung_zeitraum#bwd\n", "1;01/10/2026", ""},
      {"a line without the field", kStandard, "10", ""},
      {"a line that ends in front of the field",
       "[Satzbeschreibung]\n10;t;pnr#bwd;la#bwd;abrechnung_zeitraum#bwd\n", "10;00007;100", ""},
      {"a period that runs on in the next line's bytes", kStandard, "10;01/11/2026", "01/11/2026"},
      {"words are no dates", kStandard, "10;nach;", ""},
      {"digits and a letter", kStandard, "10;1a;", ""},
      {"three digits", kStandard, "10;1.2.3;", ""},
      {"a header without the period field",
       "[Satzbeschreibung]\r\n10;u_lod_bwd_buchung_standard;pnr#bwd;\r\n", "10;01/10/2026;", ""},
      {"the name as table is no period field",
       "[Satzbeschreibung]\n2026;abrechnung_zeitraum#bwd;x\n", "2026;x;y", ""},
      {"the first description of a record counts",
       "[Satzbeschreibung]\n10;t;pnr#bwd;abrechnung_zeitraum#bwd\n10;t;abrechnung_zeitraum#bwd\n",
       "10;01/09/2026;01/10/2026", "01/10/2026"},
      {"a description after the block is none",
       "[Satzbeschreibung]\n10;t;pnr#bwd\n[Allgemein]\n11;t;abrechnung_zeitraum#bwd\n",
       "11;01/10/2026", ""},
      {"the block line with trailing blanks and CR",
       "[Satzbeschreibung] \t\r\n10;t;abrechnung_zeitraum#bwd\r\n", "10;01/10/2026", "01/10/2026"},
      {"a commented description is none",
       "Kommentarzeichen=*\n[Satzbeschreibung]\n*10;t;abrechnung_zeitraum#bwd\n", "*10;01/10/2026",
       ""},
      {"an empty separator value keeps the default",
       "Feldtrennzeichen=\r\nFeldtrennzeichen=,\r\n[Satzbeschreibung]\r\n10;t;abrechnung_zeitraum#"
       "bwd\r\n",
       "10;01/10/2026", "01/10/2026"},
      {"only a key at the start of a line counts",
       "XFeldtrennzeichen=,\n[Satzbeschreibung]\n10;t;abrechnung_zeitraum#bwd\n", "10;01/10/2026",
       "01/10/2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Layout layout = Layout::from_header(c.header);
    std::size_t decided_by = 0;
    // In "10;01/11/2026;00007;100;" the month ends at the separator at offset 13, so decided_by
    // becomes 14: the separator belongs to the prefix.
    EXPECT_EQ(layout.period_of(c.line, &decided_by), c.period);
    // Every line that starts with the bytes that decided has the same month.
    ASSERT_LE(decided_by, c.line.size());
    // "10;01/11/2026" gives 0: without a separator, further bytes could still lengthen the month,
    // so there is no prefix to try.
    if (decided_by > 0) {
      // These endings would show a prefix that is one byte short: "10;01/11/2026" followed by "9"
      // reads as 01/11/20269, which also passes as a date. The others open a quote or bring in a
      // second date.
      for (const char* rest : {"", "9", "\"", ";x;01/01/2026", "0;01/01/2026"}) {
        // The month is a view into the joined temporary string, so it has to be compared within
        // this one expression.
        EXPECT_EQ(layout.period_of(c.line.substr(0, decided_by) + rest), c.period) << rest;
      }
    }
  }
}

TEST(LayoutTest, SignsFromTheHeader) {
  const Layout standard = Layout::from_header(kStandard);
  EXPECT_EQ(standard.separator(), ';');
  EXPECT_EQ(standard.quote(), '"');
  EXPECT_EQ(standard.comment(), '*');
  EXPECT_TRUE(standard.has_period_field());

  // Real exports write "* ..." comments without naming the sign.
  const Layout bare = Layout::from_header("BeraterNr=1\nKommentarzeichen=\r\n");
  EXPECT_EQ(bare.separator(), ';');
  EXPECT_EQ(bare.comment(), '*');
  // Without a [Satzbeschreibung] block no record is described, so no period field can be found.
  EXPECT_FALSE(bare.has_period_field());

  // Bytes above 0x7F must not be taken for value_after()'s negative results: as a signed char 0xA7
  // is -89, which would leave the default in place, but read as unsigned it is 167.
  const Layout high = Layout::from_header("Feldtrennzeichen=\xA7\nKommentarzeichen=\xB0\n");
  EXPECT_EQ(high.separator(), '\xA7');
  // comment() returns an int, so the byte must come back as 176 and not sign-extended.
  EXPECT_EQ(high.comment(), 0xB0);
}

TEST(LayoutTest, DatesAreDigitsWithDotsSlashesAndDashes) {
  // Neither the order nor the number of the signs is checked: "2026" passes with exactly four
  // digits and no sign at all.
  for (const char* date : {"01/11/2026", "2026-11-01", "01.11.2026", "2026", "11/2026"}) {
    EXPECT_TRUE(looks_like_date(date)) << date;
  }
  // "1/2/3" has three digits, one too few. The trailing blank fails because looks_like_date() does
  // not trim; period_of() does so before it asks.
  for (const char* other : {"", "123", "1/2/3", "01/11/2026 ", "nach", "1a", "01,11,2026"}) {
    EXPECT_FALSE(looks_like_date(other)) << other;
  }
}

}  // namespace
}  // namespace converter::formats::datev_lodas
