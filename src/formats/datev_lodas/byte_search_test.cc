#include "formats/datev_lodas/byte_search.h"

#include <gtest/gtest.h>

#include <string>

namespace converter::formats::datev_lodas {
namespace {

TEST(ByteSearchTest, FindBytes) {
  struct Case {
    std::string haystack;
    std::string needle;
    std::size_t from;
    std::size_t expected;
  };
  const Case cases[] = {
      {"abcabc", "abc", 0, 0},
      {"abcabc", "abc", 1, 3},
      {"abcabc", "abc", 4, kNotFound},
      {"aaab", "aab", 0, 1},  // a failed partial match must not skip the real one
      {"ab", "abc", 0, kNotFound},
      {"", "a", 0, kNotFound},
      {"abc", "", 3, 3},
      {"abc", "c", 9, kNotFound},
      {std::string("x\0y\0z", 5), std::string("\0z", 2), 0, 3},
      {"\xFC\xFC[B", "[B", 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_bytes(c.haystack, c.needle, c.from), c.expected)
        << c.haystack << " / " << c.needle << " from " << c.from;
  }
}

TEST(ByteSearchTest, FindDigitsAfter) {
  struct Case {
    std::string haystack;
    std::string expected;
  };
  const Case cases[] = {
      {"BeraterNr=4711\r\n", "4711"},
      {"BeraterNr=004711;", "004711"},
      {"BeraterNr=4711X", "4711"},
      {"BeraterNr= 12\nBeraterNr=34", "34"},
      {"XBeraterNr=12", "12"},
      {"beraternr=12", ""},
      {"BeraterNr=", ""},
      {"BeraterNr=x", ""},
      {"BeraterNr=BeraterNr=5", "5"},
      {"BeraterNr=9", "9"},  // digits run to the end of the content
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_digits_after(c.haystack, "BeraterNr="), c.expected) << c.haystack;
  }
}

TEST(ByteSearchTest, CountLfAndLines) {
  struct Case {
    std::string bytes;
    std::uint64_t lf;
    std::uint64_t lines;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"A\r\nB\r\n", 2, 2},
      {"A\r\nB", 1, 2},  // a last line without a break is a line
      {"A\nB", 1, 2},
      {"A", 0, 1},
      {"\n", 1, 1},
      {"\r\r\r", 0, 1},  // CR alone ends no line
      {"A\r\nB\r", 1, 2},
      {std::string(1000, '\n'), 1000, 1000},
      {std::string(1000, '\n') + "x", 1000, 1001},
      // Bytes next to LF in value (0x0B, 0x09, 0x8A) must not be counted.
      {"\x0B\x09\x8A\x0A\x0B\x09\x8A\x0A\x0A", 3, 3},
      {std::string(17, '\xFF') + "\n", 1, 1},
      {"\n" + std::string(70, '\xFF'), 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_lf(c.bytes), c.lf) << c.bytes.size();
    EXPECT_EQ(count_lines(c.bytes), c.lines) << c.bytes.size();
  }
}

// Hostile content must not make the searches quadratic: thousands of keys
// without digits and millions of brackets. The sizes make
// a quadratic search take minutes, so a regression shows as a test timeout.
TEST(ByteSearchTest, HostileContentStaysLinear) {
  std::string keys;
  for (int i = 0; i < 200000; ++i) keys += "BeraterNr=";
  EXPECT_EQ(find_digits_after(keys, "BeraterNr="), "");
  keys += "1";
  EXPECT_EQ(find_digits_after(keys, "BeraterNr="), "1");

  const std::string brackets(4000000, '[');
  EXPECT_EQ(find_bytes(brackets, "[Bewegungsdaten]"), kNotFound);
}

}  // namespace
}  // namespace converter::formats::datev_lodas
