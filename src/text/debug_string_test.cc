/*
 * Runs a table of inputs through debug_string() and compares the whole result, the enclosing
 * quotes included. Each row becomes a test of its own, named after the row, so one wrong escape
 * does not hide the others. The rows cover named escapes, characters that must appear as hex,
 * characters that must stay as they are, and bytes that are not UTF-8.
 */
#include "text/debug_string.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace converter::text {
namespace {

struct DebugCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  // A std::string rather than a C string, so that an input can hold a NUL.
  std::string input;
  std::string expected;
};

class DebugStringTest : public ::testing::TestWithParam<DebugCase> {};

TEST_P(DebugStringTest, Escapes) { EXPECT_EQ(debug_string(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DebugStringTest,
    ::testing::Values(
        DebugCase{"Empty", "", R"("")"},
        DebugCase{"PlainAsciiWithSpace", "Allgemein Daten 123", R"("Allgemein Daten 123")"},
        DebugCase{"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
        DebugCase{"NamedControls", std::string("\t\r\n\0x", 5), R"("\t\r\n\0x")"},
        DebugCase{"Escape", "\x1b[0m", R"("\u{1b}[0m")"},
        DebugCase{"OtherC0Controls", "\x01\x1f", R"("\u{1}\u{1f}")"},
        DebugCase{"Delete", "\x7f", R"("\u{7f}")"}, DebugCase{"NextLine", "\u0085", R"("\u{85}")"},
        DebugCase{"NoBreakSpace", "a\u00a0b", R"("a\u{a0}b")"},
        DebugCase{"IdeographicSpace", "\u3000", R"("\u{3000}")"},
        DebugCase{"SoftHyphenFormat", "\u00ad", R"("\u{ad}")"},
        DebugCase{"CombiningAcuteAlone", "\u0301", R"("\u{301}")"},
        DebugCase{"CombiningAcuteAfterLetter", "e\u0301", R"("e\u{301}")"},
        DebugCase{"ZeroWidthJoiner", "\u200d", R"("\u{200d}")"},
        DebugCase{"ZeroWidthSpace", "\u200b", R"("\u{200b}")"},
        DebugCase{"ByteOrderMark", "\ufeffx", R"("\u{feff}x")"},
        DebugCase{"LineSeparator", "\u2028", R"("\u{2028}")"},
        DebugCase{"ParagraphSeparator", "\u2029", R"("\u{2029}")"},
        // U+0378 is unassigned; U+E000 and U+10FFFD are private use.
        DebugCase{"Unassigned", "\u0378", R"("\u{378}")"},
        DebugCase{"PrivateUse", "\ue000", R"("\u{e000}")"},
        DebugCase{"SupplementaryPrivateUse", "\U0010fffd", R"("\u{10fffd}")"},
        // Grapheme-extending characters beyond the combining marks are escaped too;
        // the emoji skin-tone modifier in "Emoji" below is not one and stays.
        DebugCase{"VariationSelector", "\u2764\ufe0f", R"("❤\u{fe0f}")"},
        DebugCase{"TagCharacter", "\U000e0067", R"("\u{e0067}")"},
        DebugCase{"Umlauts", "Müller Größe ÄÖÜ", R"("Müller Größe ÄÖÜ")"},
        DebugCase{"Cjk", "日本語", R"("日本語")"},
        DebugCase{"Emoji", "\U0001f600\U0001f44d\U0001f3fd", "\"\U0001f600\U0001f44d\U0001f3fd\""},
        DebugCase{"ReplacementCharacterStays", "\ufffd", "\"\ufffd\""},
        // Invalid UTF-8 shows as U+FFFD per maximal subpart.
        DebugCase{"InvalidBytes", "a\xff\xe2\x82", "\"a\ufffd\ufffd\""},
        DebugCase{"Latin1Byte", "M\xfcller", "\"M\ufffdller\""}),
    [](const ::testing::TestParamInfo<DebugCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace converter::text
