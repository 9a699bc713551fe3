#include "formats/datev_lodas/stream_hash.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>

namespace converter::formats::datev_lodas {
namespace {

Hash128 hash_of(std::string_view bytes, std::uint64_t seed = 7) {
  StreamHash hash(seed);
  hash.update(bytes);
  return hash.finish();
}

std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Sizes around the stripe (64 bytes) and the block (128 stripes, 8 KiB)
// boundaries.
const std::size_t kSizes[] = {0,    1,    7,    8,    63,   64,   65,   127,   128,   129,   1023,
                              1024, 1025, 8127, 8191, 8192, 8193, 8256, 16383, 16384, 16385, 20000};

TEST(StreamHashTest, DoesNotDependOnHowTheStreamIsCut) {
  std::mt19937_64 random(1);
  for (std::size_t size : kSizes) {
    const std::string bytes = random_bytes(size, size);
    const Hash128 whole = hash_of(bytes);
    // One byte at a time.
    StreamHash bytewise(7);
    for (char c : bytes) bytewise.update(std::string_view(&c, 1));
    EXPECT_EQ(bytewise.finish(), whole) << size;
    // Random cuts, empty pieces among them, and finish() looked at on the way.
    for (int trial = 0; trial < 20; ++trial) {
      StreamHash cut(7);
      std::size_t at = 0;
      while (at < size) {
        const std::size_t piece =
            std::min<std::size_t>(static_cast<std::size_t>(random() % 150), size - at);
        cut.update(std::string_view(bytes).substr(at, piece));
        (void)cut.finish();
        at += piece;
      }
      EXPECT_EQ(cut.finish(), whole) << size << " trial " << trial;
    }
  }
}

TEST(StreamHashTest, OneByteChangedAnywhereChangesTheHash) {
  for (std::size_t size : kSizes) {
    if (size == 0) continue;
    const std::string bytes = random_bytes(size, 100 + size);
    const Hash128 original = hash_of(bytes);
    for (std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
      for (int flip : {0x01, 0x80, 0xFF}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ static_cast<char>(flip));
        EXPECT_NE(hash_of(changed), original) << size << " at " << at;
      }
    }
  }
}

TEST(StreamHashTest, LengthOrderAndSeedCount) {
  // Zero bytes that pad the last stripe are told apart by the length.
  EXPECT_NE(hash_of(""), hash_of(std::string(1, '\0')));
  EXPECT_NE(hash_of("a"), hash_of(std::string("a\0", 2)));
  EXPECT_NE(hash_of(std::string(64, '\0')), hash_of(std::string(65, '\0')));
  // Lines in another order: two stripes swapped within one block, and two
  // blocks swapped.
  const std::string a = random_bytes(64, 1), b = random_bytes(64, 2);
  EXPECT_NE(hash_of(a + b), hash_of(b + a));
  const std::string block_a = random_bytes(1024, 3), block_b = random_bytes(1024, 4);
  EXPECT_NE(hash_of(block_a + block_b), hash_of(block_b + block_a));
  // Blank data of the same size but of other blanks.
  EXPECT_NE(hash_of(std::string(200, '\n')), hash_of(std::string(200, ' ')));
  EXPECT_NE(hash_of("x", 1), hash_of("x", 2));
}

TEST(StreamHashTest, EveryInputBitReachesBothHalvesOfTheHash) {
  // Each single-bit change of a 2 KiB input flips about half of the 128 bits
  // of the hash, and no two of the changed inputs share a half.
  const std::string bytes = random_bytes(2048, 5);
  const Hash128 original = hash_of(bytes);
  std::set<std::uint64_t> lows, highs;
  double flipped = 0;
  std::size_t trials = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(static_cast<unsigned char>(changed[at]) ^ (1u << bit));
      const Hash128 h = hash_of(changed);
      const int low_flips = std::popcount(h.low ^ original.low);
      const int high_flips = std::popcount(h.high ^ original.high);
      ASSERT_GT(low_flips, 8) << at << ":" << bit;
      ASSERT_GT(high_flips, 8) << at << ":" << bit;
      flipped += low_flips + high_flips;
      ++trials;
      lows.insert(h.low);
      highs.insert(h.high);
    }
  }
  EXPECT_EQ(lows.size(), trials);
  EXPECT_EQ(highs.size(), trials);
  EXPECT_NEAR(flipped / static_cast<double>(trials), 64.0, 1.0);
}

TEST(StreamHashTest, SameValueOnEveryTarget) {
  // The vector code of x86 (SSE2 or AVX2) and the word code elsewhere (32-bit
  // Windows) give the same hash: this value was computed by all three.
  std::string bytes;
  // Long enough for two scrambles and a last, partial stripe.
  for (int i = 0; i < 20000; ++i) bytes.push_back(static_cast<char>(i * 7 + (i >> 5)));
  const Hash128 h = hash_of(bytes, 0x0123456789ABCDEFULL);
  EXPECT_EQ(h.low, 2041110691721753944ULL);
  EXPECT_EQ(h.high, 4196745763487378157ULL);
}

}  // namespace
}  // namespace converter::formats::datev_lodas
