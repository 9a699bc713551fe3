/*
 * Checks both lossy decoders with tables of inputs and exact output bytes, one named test per row.
 * What matters in the invalid rows is the number of U+FFFD as much as their place: a decoder that
 * gave one per byte, or one per run of bad bytes, would fail some of them. Inputs and results are
 * written as hex bytes or code units where the encoding itself is under test.
 */
#include "text/lossy_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace converter::text {
namespace {

// U+FFFD as UTF-8, spelled out here so that the expected texts do not depend on the code under
// test.
constexpr std::string_view kFffd = "\xEF\xBF\xBD";

// Input and result are std::string because a NUL is ordinary data here; NulKept passes its length
// for that reason.
struct Utf8Case {
  const char* name;
  std::string input;
  std::string expected;
};

class LossyUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(LossyUtf8Test, ReplacesMaximalSubparts) {
  EXPECT_EQ(lossy_utf8(GetParam().input), GetParam().expected);
}

// The text of `n` replacement characters, so that a row states its count: r(3) is nine bytes.
std::string r(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kFffd;
  return out;
}

// Counting follows the maximal subparts. In StandardMixed, f1 80 80, e1 80 and c2 are each a
// cut-off sequence, which makes r(3) before the "b". In OverlongThreeByte, e0 does not accept 80
// as its second byte, so e0, 80 and af are replaced one by one. A hex escape takes every hex digit
// that follows, so a letter such as "A" after one is written \x41.
INSTANTIATE_TEST_SUITE_P(
    Cases, LossyUtf8Test,
    ::testing::Values(
        // Well-formed input comes back byte for byte.
        Utf8Case{"Empty", "", ""},
        Utf8Case{"Ascii", "Beraternummer;123\r\n", "Beraternummer;123\r\n"},
        Utf8Case{"NulKept", std::string("a\0b", 3), std::string("a\0b", 3)},
        Utf8Case{"AllLengths",
                 "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
                 "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        Utf8Case{"EdBeforeSurrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
        // Single bytes that can never start a sequence.
        Utf8Case{"LoneContinuation", "a\x80z", "a" + r(1) + "z"},
        Utf8Case{"Latin1Umlaut", "M\xfcller", "M" + r(1) + "ller"},
        Utf8Case{"OverlongTwoByte", "\xc0\xaf", r(2)}, Utf8Case{"C1Lead", "\xc1\xbf", r(2)},
        Utf8Case{"F5AndAbove", "\xf5\x80\xff", r(3)},
        // Truncated sequences: the valid prefix is one subpart.
        Utf8Case{"TruncatedThreeAtEnd", "x\xe2\x82", "x" + r(1)},
        Utf8Case{"TruncatedFourAtEnd", "\xf0\x9f\x98", r(1)},
        Utf8Case{"TruncatedBeforeAscii", "\xe2\x82x", r(1) + "x"},
        Utf8Case{"TwoByteLeadAtEnd", "ab\xc3", "ab" + r(1)},
        // Second-byte ranges that depend on the lead byte.
        Utf8Case{"OverlongThreeByte", "\xe0\x80\xaf", r(3)},
        Utf8Case{"F0WithBadSecond", "\xf0\x80\x80", r(3)},
        Utf8Case{"Surrogate", "\xed\xa0\x80", r(3)}, Utf8Case{"AboveMax", "\xf4\x90\x80\x80", r(4)},
        // Substitution examples of the Unicode Standard, chapter 3.
        Utf8Case{"StandardMixed", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
                 "a" + r(3) + "b" + r(1) + "c" + r(2) + "d"},
        Utf8Case{"StandardNonShortest", "\xc0\xaf\xe0\x80\xbf\xf0\x81\x82\x41", r(8) + "A"},
        Utf8Case{"StandardSurrogates", "\xed\xa0\x80\xed\xbf\xbf\xed\xaf\x41", r(8) + "A"},
        Utf8Case{"StandardOutOfRange", "\xf4\x91\x92\x93\xff\x41\x80\xbf\x42",
                 r(5) + "A" + r(2) + "B"},
        Utf8Case{"StandardTruncated", "\xe1\x80\xe2\xf0\x91\x92\xf1\xbf\x41", r(4) + "A"},
        Utf8Case{"ValidAfterInvalidKept", "\xff\xc3\xa4\xff", r(1) + "\xc3\xa4" + r(1)}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

// A type and a fixture of its own, since the input is made of 16-bit units; the result is UTF-8 as
// above.
struct Utf16Case {
  const char* name;
  std::u16string input;
  std::string expected;
};

class LossyUtf16Test : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(LossyUtf16Test, ReplacesUnpairedSurrogates) {
  EXPECT_EQ(lossy_utf16(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LossyUtf16Test,
    ::testing::Values(Utf16Case{"Empty", u"", ""}, Utf16Case{"Ascii", u"log.txt", "log.txt"},
                      Utf16Case{"TwoAndThreeByte", u"M\u00fcller_\u65e5\uffff",
                                "M\xc3\xbcller_\xe6\x97\xa5\xef\xbf\xbf"},
                      Utf16Case{"Pair", std::u16string{0xd83d, 0xde00}, "\xf0\x9f\x98\x80"},
                      Utf16Case{"HighestPair", std::u16string{0xdbff, 0xdfff}, "\xf4\x8f\xbf\xbf"},
                      Utf16Case{"LoneHighAtEnd", std::u16string{u'a', 0xd83d}, "a" + r(1)},
                      Utf16Case{"LoneHighBeforeBmp", std::u16string{0xd83d, u'a'}, r(1) + "a"},
                      Utf16Case{"LoneLow", std::u16string{0xde00, u'a'}, r(1) + "a"},
                      Utf16Case{"ReversedPair", std::u16string{0xde00, 0xd83d}, r(2)},
                      Utf16Case{"TwoHighsThenLow", std::u16string{0xd83d, 0xd83d, 0xde00},
                                r(1) + "\xf0\x9f\x98\x80"}),
    [](const ::testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace converter::text
