/*
 * Checks which bytes must go between one file's data and the next, first for data given whole and
 * then for data arriving in pieces. The table goes through separator_after, which feeds a DataTail
 * once; the split test feeds DataTail directly and compares it with that result. Two decisions are
 * tested together: whether a line break is missing, and whether the last section line is something
 * other than the data marker. Large inputs guard the running time.
 */
#include "formats/datev_lodas/data_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace converter::formats::datev_lodas {
namespace {

// Each expected value combines up to three answers: break, marker line and line break style. For
// "1;2\n[Hinweisdaten]" the last byte is no LF, the last section is not the marker, and the only
// LF has no CR before it, which gives "\n[Bewegungsdaten]\n".
TEST(SeparatorAfterTest, Table) {
  struct Case {
    const char* name;
    std::string earlier;
    std::string expected;
  };
  const Case cases[] = {
      {"empty_data", "", ""},
      {"ends_in_crlf", "1;2\r\n3;4\r\n", ""},
      {"ends_in_lf", "1;2\n", ""},
      // No final line break: one in the data's own style.
      {"crlf_without_final_break", "1;2\r\n3;4", "\r\n"},
      {"lf_without_final_break", "1;2\n3;4", "\n"},
      {"single_line_without_any_break", "1;2", "\r\n"},
      {"last_lf_at_first_byte", "\n3;4", "\n"},
      {"style_of_the_last_lf_mixed_crlf_then_lf", "1\r\n2\n3", "\n"},
      {"style_of_the_last_lf_mixed_lf_then_crlf", "1\n2\r\n3", "\r\n"},
      {"ends_in_cr_alone", "1;2\r", "\r\n"},
      {"cr_only_breaks_are_one_line", "1\r[Hinweisdaten]\rx", "\r\n"},
      // A section after the data: the next data needs a marker line.
      {"notes_after_data", "1;2\r\n[Hinweisdaten]\r\nexport 01.11.\r\n", "[Bewegungsdaten]\r\n"},
      {"notes_after_data_without_final_break", "1;2\r\n[Hinweisdaten]\r\nexport",
       "\r\n[Bewegungsdaten]\r\n"},
      {"notes_after_data_lf", "1;2\n[Hinweisdaten]\n", "[Bewegungsdaten]\n"},
      {"notes_after_data_lf_without_final_break", "1;2\n[Hinweisdaten]", "\n[Bewegungsdaten]\n"},
      {"section_line_at_first_byte", "[Hinweisdaten]\r\nx\r\n", "[Bewegungsdaten]\r\n"},
      {"section_line_with_trailing_blanks", "1\r\n[Hinweisdaten] \t \r\nx\r\n",
       "[Bewegungsdaten]\r\n"},
      {"empty_brackets_are_a_section", "1\r\n[]\r\n", "[Bewegungsdaten]\r\n"},
      {"marker_in_other_case_is_another_section", "1\r\n[bewegungsdaten]\r\n2\r\n",
       "[Bewegungsdaten]\r\n"},
      {"marker_with_blank_is_no_marker", "1\r\n[Bewegungsdaten] \r\n2\r\n", "[Bewegungsdaten]\r\n"},
      // The last section line is the marker: still inside a data section.
      {"marker_after_notes", "1\r\n[Hinweisdaten]\r\nx\r\n[Bewegungsdaten]\r\n2\r\n", ""},
      {"marker_after_notes_without_final_break", "[Hinweisdaten]\nx\n[Bewegungsdaten]\n2", "\n"},
      {"marker_last_without_break", "1\r\n[Hinweisdaten]\r\n[Bewegungsdaten]", "\r\n"},
      {"marker_with_cr_run", "[Hinweisdaten]\r\n[Bewegungsdaten]\r\r\n", ""},
      // Lines that are no section lines change nothing.
      {"bracket_not_at_line_start", "1\r\n [Hinweisdaten]\r\n;[x]\r\n", ""},
      {"text_after_closing_bracket", "1\r\n[Hinweisdaten] x\r\n", ""},
      {"lone_opening_bracket", "1\r\n[\r\n[ \r\n", ""},
      {"text_after_bracket_leaves_earlier_section_last", "[Hinweisdaten]\r\n1\r\n[x] y\r\n",
       "[Bewegungsdaten]\r\n"},
      {"windows_1252_bytes", "M\xFCller;\xE4\r\n[Hinweisdaten \xFC]\r\n\xFC",
       "\r\n[Bewegungsdaten]\r\n"},
  };
  // The name is printed on failure because the data itself is full of control characters.
  for (const Case& c : cases) {
    EXPECT_EQ(separator_after(c.earlier), c.expected) << c.name;
  }
}

// Data full of brackets, on one line or on a million, must not make the
// section search quadratic.
TEST(SeparatorAfterTest, HostileDataStaysLinear) {
  const std::string one_line(4000000, '[');
  // The line has no closing bracket, so it is no section line. With no LF in the data, the break
  // defaults to CR LF.
  EXPECT_EQ(separator_after(one_line), "\r\n");

  std::string lines;
  for (int i = 0; i < 1000000; ++i) lines += "[\n";
  // A line of "[" alone is one byte long, and a section line needs at least two, so none of the
  // million counts and the final LF leaves nothing to add.
  EXPECT_EQ(separator_after(lines), "");
  lines += "[Hinweisdaten]";
  EXPECT_EQ(separator_after(lines), "\n[Bewegungsdaten]\n");
}

// The separator must not depend on how the data arrived: the table's cases cut
// into two pieces at every point, and into single bytes.
TEST(DataTailTest, AnySplitOfTheDataGivesTheSeparatorOfTheWhole) {
  // These rows hold state that must survive a cut: a marker followed by a run of CR, a marker
  // spoiled by an "x" after it, one that lacks its "]", and trailing blanks after a section.
  const std::string cases[] = {
      "",
      "1;2\r\n3;4",
      "\n3;4",
      "1\r\n2\n3",
      "1;2\r",
      "1\r[Hinweisdaten]\rx",
      "1;2\r\n[Hinweisdaten]\r\nexport",
      "1;2\n[Hinweisdaten]",
      "[Hinweisdaten]\r\nx\r\n",
      "1\r\n[Hinweisdaten] \t \r\nx\r\n",
      "1\r\n[]\r\n",
      "1\r\n[Bewegungsdaten] \r\n2\r\n",
      "1\r\n[Hinweisdaten]\r\nx\r\n[Bewegungsdaten]\r\n2\r\n",
      "1\r\n[Hinweisdaten]\r\n[Bewegungsdaten]",
      "[Hinweisdaten]\r\n[Bewegungsdaten]\r\r\n",
      "[Hinweisdaten]\r\n[Bewegungsdaten]\r\r",
      "[Hinweisdaten]\r\n[Bewegungsdaten]x\r\n",
      "[Hinweisdaten]\r\n[Bewegungsdaten\r\n",
      "1\r\n [Hinweisdaten]\r\n;[x]\r\n",
      "[Hinweisdaten]\r\n1\r\n[x] y\r\n",
      "M\xFCller;\xE4\r\n[Hinweisdaten \xFC]\r\n\xFC",
  };
  for (const std::string& data : cases) {
    SCOPED_TRACE(data);
    // Keeping a view is fine here, since the separator points to static storage and not into
    // `data`.
    const std::string_view whole = separator_after(data);
    // Both ends are included, so one piece is empty at cut 0 and at the full size, and an empty
    // piece must change nothing. Cutting "1;2\r\n3;4" at 4 parts CR from LF; the second piece then
    // begins with LF, and the style has to come from the last byte of the first.
    for (std::size_t cut = 0; cut <= data.size(); ++cut) {
      DataTail tail;
      tail.feed(std::string_view(data).substr(0, cut));
      tail.feed(std::string_view(data).substr(cut));
      EXPECT_EQ(tail.separator(), whole) << "cut at " << cut;
      // A CR at the end still leaves the line open, because only LF ends it.
      EXPECT_EQ(tail.ends_open_line(), !data.empty() && data.back() != '\n');
    }
    DataTail bytes;
    // Each view points to a loop variable that is gone after the call, which works because
    // DataTail keeps counters and flags but no data. For the empty case nothing is fed at all.
    for (const char c : data) bytes.feed(std::string_view(&c, 1));
    EXPECT_EQ(bytes.separator(), whole);
  }
}

}  // namespace
}  // namespace converter::formats::datev_lodas
