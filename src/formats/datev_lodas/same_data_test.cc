// The fingerprint decides whether two data sections are the same and whether
// they hold anything but blanks; how the data was cut into pieces must change
// neither.

#include "formats/datev_lodas/same_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace converter::formats::datev_lodas {
namespace {

DataFingerprint fed(const std::vector<std::string>& pieces) {
  DataFingerprint fingerprint(42);
  for (const std::string& piece : pieces) fingerprint.feed(piece);
  return fingerprint;
}

TEST(DataFingerprintTest, ContentIsSeenInAnyPiece) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    bool content;
  } cases[] = {
      {"nothing", {}, false},
      {"empty pieces", {"", ""}, false},
      {"blanks only", {" \t\r\n", "\r\n", "  "}, false},
      {"content in the first piece", {"x", "  "}, true},
      {"content after a blank piece", {"  \r\n", "x"}, true},
      {"content after an empty and a blank piece", {"", " ", "", "\t1;2\r\n"}, true},
      {"content after many blank pieces", {"\r\n", " ", " ", " ", " ", "\n", "\xFC"}, true},
      {"a NUL byte is content", {" ", std::string(1, '\0')}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFingerprint fingerprint = fed(c.pieces);
    EXPECT_EQ(fingerprint.has_content(), c.content);
    std::string whole;
    for (const std::string& piece : c.pieces) whole += piece;
    EXPECT_EQ(fingerprint.size(), whole.size());
    EXPECT_EQ(fingerprint.hash(), fed({whole}).hash());
  }
}

TEST(SameDataStoreTest, DataThatStartsBlankIsACopyWhateverItsPieces) {
  SameData same(7);
  DataFingerprint first = same.fingerprint();
  first.feed("  \r\n1;2\r\n");
  EXPECT_EQ(same.add("1", "2", first, "a.csv"), std::nullopt);

  DataFingerprint second = same.fingerprint();
  for (const char c : std::string("  \r\n1;2\r\n")) second.feed(std::string(1, c));
  const auto earlier = same.add("1", "2", second, "b.csv");
  ASSERT_TRUE(earlier.has_value());
  EXPECT_EQ(*earlier, "a.csv");

  // Blank data is never a copy, however often it comes.
  DataFingerprint blank = same.fingerprint();
  blank.feed(" \r\n");
  EXPECT_EQ(same.add("1", "2", blank, "c.csv"), std::nullopt);
  EXPECT_EQ(same.add("1", "2", blank, "d.csv"), std::nullopt);
  EXPECT_EQ(same.copies(), 1u);
}

std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

/// The fingerprint of `bytes` fed in pieces of the sizes that `cut` gives.
template <typename Cut>
Hash128 fingerprint_in_pieces(std::string_view bytes, Cut cut) {
  DataFingerprint fingerprint(0x0123456789ABCDEFULL);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t size = std::min(cut(), bytes.size() - at);
    fingerprint.feed(bytes.substr(at, size));
    at += size;
  }
  return fingerprint.hash();
}

// A copy is found only if the same bytes give the same hash however the reads
// cut them, and a change of one byte anywhere gives another.
TEST(DataFingerprintTest, AnyOneByteChangeChangesTheHashWhateverTheCuts) {
  std::mt19937_64 random(1);
  auto whole = [] { return std::size_t{1} << 30; };
  auto bytewise = [] { return std::size_t{1}; };
  auto random_cut = [&] { return static_cast<std::size_t>(random() % 300); };
  // Sizes around XXH3's internal steps (16, 128 and 240 bytes, its 64-byte
  // stripes and 1 KiB blocks).
  for (std::size_t size : {1, 15, 16, 17, 128, 129, 240, 241, 1023, 1024, 1025, 5000}) {
    const std::string bytes = random_bytes(size, size);
    const Hash128 original = fingerprint_in_pieces(bytes, whole);
    EXPECT_EQ(fingerprint_in_pieces(bytes, bytewise), original) << size;
    EXPECT_EQ(fingerprint_in_pieces(bytes, random_cut), original) << size;
    for (std::size_t at = 0; at < size; at += (size < 300 ? 1 : 97)) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      EXPECT_NE(fingerprint_in_pieces(changed, random_cut), original) << size << " at " << at;
    }
  }
  // Zero bytes appended, and the seed, count too.
  EXPECT_NE(fingerprint_in_pieces(std::string(64, '\0'), whole),
            fingerprint_in_pieces(std::string(65, '\0'), whole));
  DataFingerprint one(1), two(2);
  one.feed("x");
  two.feed("x");
  EXPECT_NE(one.hash(), two.hash());
}

}  // namespace
}  // namespace converter::formats::datev_lodas
