/*
 * Hashes a byte stream, given in pieces of any size, into 128 bits that depend on the bytes and
 * the seed. The constructor draws all key words and the starting lanes from the seed. update()
 * gathers bytes into 64-byte stripes and passes them to stripes(), which adds them to the lanes
 * and scrambles these after each full block. finish() completes a copy of the lanes and folds it
 * into the result. The forms of accumulate() must compute the same sums, or the hash would depend
 * on the processor.
 */
#include "formats/datev_lodas/stream_hash.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace converter::formats::datev_lodas {
namespace {

constexpr std::uint64_t kLow32 = 0xFFFFFFFFULL;
// The multipliers are odd, so multiplying by one modulo 2^64 can be undone and never makes two
// different values equal.
constexpr std::uint64_t kPrime32 = 0x9E3779B1ULL;
constexpr std::uint64_t kPrime64a = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime64b = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kAvalanche = 0x165667919E3779F9ULL;

/// The key words' source: a sequence that spreads any seed over all bits.
std::uint64_t split_mix(std::uint64_t* state) {
  // Each call moves the state on, so the order of the calls decides which key gets which word.
  std::uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

/// The low and high halves of the 128-bit product, xor-ed; in 32-bit pieces,
/// as a 32-bit target has no wider multiply. Used a few times per hash only.
std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a_low = a & kLow32, a_high = a >> 32;
  const std::uint64_t b_low = b & kLow32, b_high = b >> 32;
  const std::uint64_t low_low = a_low * b_low;
  const std::uint64_t high_low = a_high * b_low;
  const std::uint64_t low_high = a_low * b_high;
  const std::uint64_t high_high = a_high * b_high;
  // Cannot overflow: the three terms are at most 2^32 - 2, 2^32 - 1 and 2^64 - 2^33 + 1, which add
  // up to 2^64 - 2. Its upper half is the carry into `high`.
  const std::uint64_t middle = (low_low >> 32) + (high_low & kLow32) + low_high;
  const std::uint64_t low = (middle << 32) | (low_low & kLow32);
  const std::uint64_t high = high_high + (high_low >> 32) + (middle >> 32);
  return low ^ high;
}

// A multiplication carries bits upwards only; the shifts before and after it bring high bits down.
// Each step can be undone, so different inputs stay different.
std::uint64_t avalanche(std::uint64_t h) {
  h ^= h >> 37;
  h *= kAvalanche;
  return h ^ (h >> 32);
}

// Works on each lane alone and can be undone, so no two states of a lane become one. The shift by
// 47 brings the top 17 bits down, where the multiplication can spread them again.
void scramble(std::uint64_t* acc, const std::uint64_t* key) {
  for (std::size_t i = 0; i < 8; ++i) acc[i] = (acc[i] ^ (acc[i] >> 47) ^ key[i]) * kPrime32;
}

#if defined(__SSE2__)
// On x86 with SSE2 (every x86-64): one instruction multiplies the 32-bit
// halves of two lanes. Vector j holds lanes 2j and 2j+1, so lane i's word
// goes to lane i+2 as in the word code below: both give the same hash.
void accumulate_sse2(std::uint64_t* acc, const unsigned char* data, const std::uint64_t* key,
                     std::size_t first_stripe, std::size_t count) {
  __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc));
  __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + 2));
  __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + 4));
  __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + 6));
  const auto step = [](__m128i* own, __m128i* next, const unsigned char* bytes,
                       const std::uint64_t* words) {
    // Unaligned loads, as the data may start at any address.
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i mixed =
        _mm_xor_si128(word, _mm_loadu_si128(reinterpret_cast<const __m128i*>(words)));
    *own = _mm_add_epi64(*own, _mm_mul_epu32(mixed, _mm_srli_epi64(mixed, 32)));
    *next = _mm_add_epi64(*next, word);
  };
  for (std::size_t s = 0; s < count; ++s, data += StreamHash::kStripe) {
    const std::uint64_t* stripe_key = key + first_stripe + s;
    // The steps only add to the lanes and never read them to mix a word, so their order does not
    // change the sums. The last one wraps round: words 6 and 7 go to lanes 0 and 1.
    step(&a0, &a1, data, stripe_key);
    step(&a1, &a2, data + 16, stripe_key + 2);
    step(&a2, &a3, data + 32, stripe_key + 4);
    step(&a3, &a0, data + 48, stripe_key + 6);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(acc), a0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + 2), a1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + 4), a2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + 6), a3);
}
#if defined(__GNUC__) && defined(__x86_64__)
#define CONVERTER_STREAM_HASH_AVX2 1
// The same with 32-byte vectors where the processor has AVX2 (checked once at
// run time): half the instructions per stripe. Vector 0 holds lanes 0-3,
// vector 1 lanes 4-7; lane i's word still goes to lane i+2.
__attribute__((target("avx2"))) void accumulate_avx2(std::uint64_t* acc, const unsigned char* data,
                                                     const std::uint64_t* key,
                                                     std::size_t first_stripe, std::size_t count) {
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc));
  __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + 4));
  for (std::size_t s = 0; s < count; ++s, data += StreamHash::kStripe) {
    const std::uint64_t* stripe_key = key + first_stripe + s;
    const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
    const __m256i m0 =
        _mm256_xor_si256(w0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stripe_key)));
    const __m256i m1 =
        _mm256_xor_si256(w1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stripe_key + 4)));
    // The multiply takes the low 32 bits of each 64-bit lane, so the shift brings the upper half
    // down as the other factor.
    low = _mm256_add_epi64(low, _mm256_mul_epu32(m0, _mm256_srli_epi64(m0, 32)));
    high = _mm256_add_epi64(high, _mm256_mul_epu32(m1, _mm256_srli_epi64(m1, 32)));
    // Lanes 0-3 take words 6, 7, 0, 1; lanes 4-7 words 2, 3, 4, 5.
    low = _mm256_add_epi64(low, _mm256_permute2x128_si256(w1, w0, 0x21));
    high = _mm256_add_epi64(high, _mm256_permute2x128_si256(w0, w1, 0x21));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + 4), high);
}
#endif
#else
// Stripe s reads key words first_stripe + s to first_stripe + s + 7, so first_stripe + count must
// not exceed the stripes of a block.
void accumulate(std::uint64_t* acc, const unsigned char* data, const std::uint64_t* key,
                std::size_t first_stripe, std::size_t count) {
  for (std::size_t s = 0; s < count; ++s, data += StreamHash::kStripe) {
    const std::uint64_t* stripe_key = key + first_stripe + s;
    for (std::size_t i = 0; i < 8; ++i) {
      std::uint64_t word;
      std::memcpy(&word, data + 8 * i, 8);
      const std::uint64_t mixed = word ^ stripe_key[i];
      // A mixed word of 0x0000000300000005 adds 5 * 3 = 15 to its own lane.
      acc[i] += (mixed & kLow32) * (mixed >> 32);
      acc[(i + 2) % 8] += word;
    }
  }
}
#endif

#if defined(__SSE2__)
void accumulate(std::uint64_t* acc, const unsigned char* data, const std::uint64_t* key,
                std::size_t first_stripe, std::size_t count) {
#if defined(CONVERTER_STREAM_HASH_AVX2)
  // Initialised first: the hash may run before the runtime's own start-up call.
  static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  // The AVX2 code may run only after this check, as it is compiled for AVX2 whatever the rest is
  // built for.
  if (avx2) return accumulate_avx2(acc, data, key, first_stripe, count);
#endif
  accumulate_sse2(acc, data, key, first_stripe, count);
}
#endif

}  // namespace

// The draws come from one sequence, so changing their order or the size of a key array changes the
// hashes for every seed. partial_ stays unset: only its first partial_size_ bytes are ever read.
StreamHash::StreamHash(std::uint64_t seed) : seed_(seed) {
  std::uint64_t state = seed ^ kPrime64b;
  for (auto& word : stripe_key_) word = split_mix(&state);
  for (auto& word : scramble_key_) word = split_mix(&state);
  for (auto& word : fold_key_) word = split_mix(&state);
  for (std::size_t i = 0; i < kLanes; ++i) acc_[i] = split_mix(&state);
}

void StreamHash::stripes(const unsigned char* data, std::size_t count) {
  while (count > 0) {
    // Stops at the end of the block, where a scramble is due. With 126 stripes done and 5 to add,
    // it takes 2, scrambles, then takes the other 3. stripe_in_block_ is below the block size
    // here, so n is at least 1.
    const std::size_t n = std::min(count, kStripesPerBlock - stripe_in_block_);
    accumulate(acc_, data, stripe_key_, stripe_in_block_, n);
    data += n * kStripe;
    count -= n;
    stripe_in_block_ += n;
    if (stripe_in_block_ == kStripesPerBlock) {
      scramble(acc_, scramble_key_);
      stripe_in_block_ = 0;
    }
  }
}

void StreamHash::update(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  total_ += n;
  if (partial_size_ > 0) {
    // With 60 bytes held and 200 coming in, 4 complete the stripe, 192 go through as three whole
    // stripes and the last 4 are kept.
    const std::size_t take = std::min(n, kStripe - partial_size_);
    std::memcpy(partial_ + partial_size_, p, take);
    partial_size_ += take;
    p += take;
    n -= take;
    // The piece is used up and the stripe still open; an empty piece ends here too.
    if (partial_size_ < kStripe) return;
    stripes(partial_, 1);
    partial_size_ = 0;
  }
  const std::size_t whole = n / kStripe;
  // Whole stripes are read straight from the caller's bytes, without a copy into partial_.
  if (whole > 0) stripes(p, whole);
  p += whole * kStripe;
  n -= whole * kStripe;
  if (n > 0) std::memcpy(partial_, p, n);
  partial_size_ = n;
}

Hash128 StreamHash::finish() const {
  std::uint64_t acc[kLanes];
  // Works on a copy, so that the stream can go on afterwards.
  std::memcpy(acc, acc_, sizeof acc);
  if (partial_size_ > 0) {
    // The last stripe is padded with zero bytes; the length below tells
    // "a" from "a\0".
    unsigned char last[kStripe] = {};
    std::memcpy(last, partial_, partial_size_);
    // Calls accumulate() directly, since stripes() would change the members.
    accumulate(acc, last, stripe_key_, stripe_in_block_, 1);
  }
  // Runs even where stripes() has just scrambled at the end of a block.
  scramble(acc, scramble_key_);
  Hash128 hash;
  // The product is taken before the xor, so with no bytes `low` starts as the seed itself.
  hash.low = total_ * kPrime64a ^ seed_;
  hash.high = ~total_ * kPrime64b ^ seed_;
  for (std::size_t i = 0; i < kLanes; i += 2) {
    // Both halves fold the same lane pairs, but `low` uses fold keys 0 to 7 and `high` 8 to 15,
    // which keeps them from being equal sums.
    hash.low += fold_multiply(acc[i] ^ fold_key_[i], acc[i + 1] ^ fold_key_[i + 1]);
    hash.high +=
        fold_multiply(acc[i] ^ fold_key_[kLanes + i], acc[i + 1] ^ fold_key_[kLanes + i + 1]);
  }
  hash.low = avalanche(hash.low);
  hash.high = avalanche(hash.high);
  return hash;
}

}  // namespace converter::formats::datev_lodas
