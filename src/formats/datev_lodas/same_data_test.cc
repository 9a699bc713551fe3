#include "formats/datev_lodas/same_data.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace converter::formats::datev_lodas {
namespace {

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
