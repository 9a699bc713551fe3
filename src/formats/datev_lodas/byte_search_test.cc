#include "formats/datev_lodas/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

TEST(ByteSearchTest, FindLastBytes) {
  EXPECT_EQ(find_last_bytes("[B][B][B", "[B]"), 3u);
  EXPECT_EQ(find_last_bytes("[B]", "[B]"), 0u);
  EXPECT_EQ(find_last_bytes("[B", "[B]"), kNotFound);
  EXPECT_EQ(find_last_bytes("aaaa", "aa"), 2u);  // overlapping occurrences count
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

TEST(ByteSearchTest, CountLf) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"", 0},
      {"A\r\nB\r\n", 2},
      {"A\r\nB", 1},
      {"\r\r\r", 0},
      {std::string(1000, '\n'), 1000},
      // Bytes next to LF in value (0x0B, 0x09, 0x8A) must not be counted.
      {"\x0B\x09\x8A\x0A\x0B\x09\x8A\x0A\x0A", 3},
      {std::string(17, '\xFF') + "\n", 1},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(count_lf(bytes), expected) << bytes.size();
  }
}

// count_lf works in blocks with byte-wide counters that are summed every few
// thousand bytes: every length, start offset and LF density, up to all bytes
// LF (the most a counter takes), must agree with a byte-by-byte count.
TEST(ByteSearchTest, CountLfAgreesWithByteCount) {
  std::mt19937 random(7);
  std::string bytes(70000, '\0');
  for (const unsigned density : {1u, 2u, 40u, 0u}) {
    for (char& c : bytes) {
      c = density == 0 ? '\n' : random() % density == 0 ? '\n' : static_cast<char>(random());
    }
    for (const std::size_t offset : {0u, 1u, 15u}) {
      for (const std::size_t size : {0u, 7u, 63u, 64u, 65u, 1000u, 16320u, 16384u, 69985u}) {
        const std::string_view view = std::string_view(bytes).substr(offset, size);
        const auto expected =
            static_cast<std::uint64_t>(std::count(view.begin(), view.end(), '\n'));
        EXPECT_EQ(count_lf(view), expected)
            << "density " << density << " offset " << offset << " size " << size;
      }
    }
  }
}

// The one-pass variant works in blocks of 128 KiB: an occurrence that straddles
// a block boundary, or sits at the very start or end, must still be the one
// found, and the LF count must cover exactly the bytes from `lf_from` on.
TEST(ByteSearchTest, FindLastBytesCountingLfAgreesWithTheTwoPasses) {
  constexpr std::string_view kMarker = "[Bewegungsdaten]";
  constexpr std::size_t kBlock = 128 * 1024;
  std::mt19937 random(11);
  std::string base(3 * kBlock + 100, '\0');
  for (char& c : base) c = random() % 30 == 0 ? '\n' : static_cast<char>('a' + random() % 26);

  const std::size_t marker_places[] = {0,
                                       5,
                                       kBlock - 16,
                                       kBlock - 15,
                                       kBlock - 1,
                                       kBlock,
                                       2 * kBlock - 8,
                                       base.size() - 16,
                                       base.size() - 15};
  for (const std::size_t place : marker_places) {
    for (const bool second_early_marker : {false, true}) {
      std::string bytes = base;
      if (second_early_marker) bytes.replace(3, kMarker.size(), kMarker);
      bytes.replace(place, std::min(kMarker.size(), bytes.size() - place), kMarker);
      for (const std::size_t lf_from : {std::size_t{0}, std::size_t{1}, kBlock, bytes.size()}) {
        std::uint64_t lf = 7;
        EXPECT_EQ(find_last_bytes_counting_lf(bytes, kMarker, lf_from, &lf),
                  find_last_bytes(bytes, kMarker))
            << place << " " << second_early_marker;
        EXPECT_EQ(lf, count_lf(std::string_view(bytes).substr(lf_from))) << place << " " << lf_from;
      }
    }
  }
  std::uint64_t lf = 7;
  EXPECT_EQ(find_last_bytes_counting_lf("", kMarker, 0, &lf), kNotFound);
  EXPECT_EQ(lf, 0u);
  EXPECT_EQ(find_last_bytes_counting_lf("\n[Bewegungsdaten", kMarker, 0, &lf), kNotFound);
  EXPECT_EQ(lf, 1u);
}

// Hostile content must not make the searches quadratic: thousands of keys
// without digits and thousands of markers without a line break. The sizes make
// a quadratic search take minutes, so a regression shows as a test timeout.
TEST(ByteSearchTest, HostileContentStaysLinear) {
  std::string keys;
  for (int i = 0; i < 200000; ++i) keys += "BeraterNr=";
  EXPECT_EQ(find_digits_after(keys, "BeraterNr="), "");
  keys += "1";
  EXPECT_EQ(find_digits_after(keys, "BeraterNr="), "1");

  std::string markers;
  for (int i = 0; i < 200000; ++i) markers += "[Bewegungsdaten]";
  EXPECT_EQ(find_last_bytes(markers, "[Bewegungsdaten]"), markers.size() - 16);
  std::uint64_t lf = 0;
  EXPECT_EQ(find_last_bytes_counting_lf(markers, "[Bewegungsdaten]", 0, &lf), markers.size() - 16);

  const std::string brackets(4000000, '[');
  EXPECT_EQ(find_bytes(brackets, "[Bewegungsdaten]"), kNotFound);
}

}  // namespace
}  // namespace converter::formats::datev_lodas
