#ifndef CONVERTER_FORMATS_DATEV_LODAS_STREAM_HASH_H_
#define CONVERTER_FORMATS_DATEV_LODAS_STREAM_HASH_H_

// A fast 128-bit hash of a byte stream that arrives in pieces: it tells two
// files' data sections apart without keeping either. Not cryptographic: it
// is built for speed on data that nobody shaped to collide.
//
// A false "same data" needs two different data sections with the same two
// numbers and the same size to agree in all 128 bits. If the hash behaves
// like a random function on such data (the tests check that every input bit
// reaches about half of the output bits), n of them collide with a chance of
// about n^2 / 2^129: 1.5e-27 for a million files of one client and size.
// Data made on purpose to collide could give a false warning; it never
// changes what is merged.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace converter::formats::datev_lodas {

struct Hash128 {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

/// Hashes the bytes given to update(), in order. The result depends only on
/// the bytes and the seed, never on how the stream was cut into pieces.
///
/// Stripes of 64 bytes go into eight 64-bit accumulators: each word, mixed
/// with a key word that changes from stripe to stripe, is split into halves
/// that are multiplied, and added to its own lane, while the word itself is
/// added to another lane, so no input bit is lost to a zero half. Every 128
/// stripes (8 KiB) the lanes are scrambled, so that their sums do not settle
/// into patterns; scrambling every 16 stripes cost a third more time (33 ms
/// against 20 ms per GiB) for nothing the tests could tell apart. The end folds lanes, length and
/// seed into 128 bits by multiplication and shifts. With SSE2 two lanes and with AVX2 (where the
/// processor has it) four lanes take one instruction; the word code that
/// other targets use gives the same values.
class StreamHash {
 public:
  static constexpr std::size_t kStripe = 64;
  static constexpr std::size_t kStripesPerBlock = 128;

  explicit StreamHash(std::uint64_t seed = 0);

  void update(std::string_view bytes);
  /// The hash of every byte given so far; update() may go on after it.
  Hash128 finish() const;

 private:
  static constexpr std::size_t kLanes = 8;

  void stripes(const unsigned char* data, std::size_t count);

  std::uint64_t acc_[kLanes];
  /// Key words, all made from the seed: stripe s of a block uses
  /// stripe_key_[s .. s+7], so that stripes swapped within a block do not
  /// give the same sums.
  std::uint64_t stripe_key_[kStripesPerBlock + kLanes - 1];
  std::uint64_t scramble_key_[kLanes];
  std::uint64_t fold_key_[2 * kLanes];
  std::uint64_t seed_;
  std::uint64_t total_ = 0;
  /// Stripes done in the current block.
  std::size_t stripe_in_block_ = 0;
  /// The bytes of a stripe begun but not complete.
  unsigned char partial_[kStripe];
  std::size_t partial_size_ = 0;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_STREAM_HASH_H_
