#include "text/lf_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace converter::text {
namespace {

// Adds up the eight byte counters of `counters` (each at most 255).
std::uint64_t sum_bytes(std::uint64_t counters) {
  constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
  const std::uint64_t pairs = (counters & kEvenBytes) + ((counters >> 8) & kEvenBytes);
  return (pairs * 0x0001000100010001ULL) >> 48;
}

// Each block adds at most one per byte counter and round, so 255 rounds fill a
// counter without overflow.
constexpr std::size_t kMaxRounds = 255;

#if defined(__GNUC__) && (defined(__SSE2__) || defined(__ARM_NEON))
// GCC and Clang vector types, on targets with 16-byte vectors (x86-64, or i686
// with -msse2; ARM with NEON): a comparison gives -1 in every matching byte.
// Without such registers the compilers split them into slow byte code, and
// the word code below is four times faster.
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Words16 = std::uint64_t __attribute__((vector_size(16)));
constexpr std::size_t kBlock = 64;

std::uint64_t count_lf_blocks(const char*& p, std::size_t& n) {
  const Bytes16 lf = Bytes16{} + '\n';
  std::uint64_t count = 0;
  while (n >= kBlock) {
    std::size_t rounds = std::min(n / kBlock, kMaxRounds);
    n -= rounds * kBlock;
    Bytes16 acc[4] = {};
    for (; rounds > 0; --rounds, p += kBlock) {
      for (std::size_t i = 0; i < 4; ++i) {
        Bytes16 chunk;
        std::memcpy(&chunk, p + 16 * i, 16);
        acc[i] -= reinterpret_cast<Bytes16>(chunk == lf);
      }
    }
    for (const Bytes16& counters : acc) {
      Words16 words;
      std::memcpy(&words, &counters, sizeof words);
      count += sum_bytes(words[0]) + sum_bytes(words[1]);
    }
  }
  return count;
}
#else
// Eight bytes per word: a byte of (word ^ LF-pattern) is zero exactly where the
// word holds an LF; the expression below sets the top bit of every non-zero
// byte without carries between bytes.
constexpr std::size_t kBlock = 32;

std::uint64_t count_lf_blocks(const char*& p, std::size_t& n) {
  constexpr std::uint64_t kLf = 0x0A0A0A0A0A0A0A0AULL;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  std::uint64_t count = 0;
  while (n >= kBlock) {
    std::size_t rounds = std::min(n / kBlock, kMaxRounds);
    n -= rounds * kBlock;
    std::uint64_t acc[4] = {};
    for (; rounds > 0; --rounds, p += kBlock) {
      for (std::size_t i = 0; i < 4; ++i) {
        std::uint64_t word;
        std::memcpy(&word, p + 8 * i, 8);
        const std::uint64_t x = word ^ kLf;
        const std::uint64_t nonzero = ((x & kLow7) + kLow7) | x;
        acc[i] += (~nonzero >> 7) & kOnes;
      }
    }
    for (std::uint64_t counters : acc) count += sum_bytes(counters);
  }
  return count;
}
#endif

#if defined(__SSE2__)
/// Bit i set where byte i of the 64 bytes at `p` is an LF.
std::uint64_t lf_bits(const char* p) {
  const __m128i lf = _mm_set1_epi8('\n');
  auto bits16 = [&](std::size_t offset) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset));
    return static_cast<std::uint64_t>(
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf))));
  };
  return bits16(0) | bits16(16) << 16 | bits16(32) << 32 | bits16(48) << 48;
}
#endif

}  // namespace

std::uint64_t count_lf(std::string_view bytes) {
  // Whole blocks with per-byte counters that are summed every kMaxRounds
  // blocks: the count is a bandwidth problem, so the inner loop does one
  // compare and one subtract per 16 bytes; the tail goes byte by byte. The
  // masks of find_lf(), counted with bit arithmetic, ran at 20 GB/s against
  // these counters' 55 on 256 KiB in the cache (23 against 47 on 16 MiB), so
  // the count keeps a loop of its own.
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t count = count_lf_blocks(p, n);
  for (; n > 0; --n, ++p) count += (*p == '\n') ? 1 : 0;
  return count;
}

std::size_t find_lf(std::string_view bytes, std::uint32_t* ends) {
  // First the offsets, found without a branch per line, then the caller takes
  // the lines one after another. LODAS lines are about 40 bytes long; a memchr
  // call per line, or a loop over each 32-byte mask of LF bytes, mispredicted
  // a branch for nearly every line and cost several times the rest of the
  // data's way.
  const char* const begin = bytes.data();
  std::size_t count = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; bytes.size() - at >= 64; at += 64) {
    std::uint64_t mask = lf_bits(begin + at);
    // Two, whether there are so many or not (an offset past the block is
    // overwritten later): lines are about 40 bytes long, so more are rare.
    std::size_t found = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      // The top bit keeps the count of zeros from a test for an empty mask.
      const int bit = std::countr_zero(mask | std::uint64_t{1} << 63);
      ends[count + i] = static_cast<std::uint32_t>(at + static_cast<std::size_t>(bit));
      found += mask != 0 ? 1 : 0;
      mask &= mask - 1;
    }
    for (; mask != 0; mask &= mask - 1) {
      ends[count + found++] =
          static_cast<std::uint32_t>(at + static_cast<std::size_t>(std::countr_zero(mask)));
    }
    count += found;
  }
#endif
  while (at < bytes.size()) {
    const void* lf_at = std::memchr(begin + at, '\n', bytes.size() - at);
    if (lf_at == nullptr) break;
    const auto offset = static_cast<std::size_t>(static_cast<const char*>(lf_at) - begin);
    ends[count++] = static_cast<std::uint32_t>(offset);
    at = offset + 1;
  }
  return count;
}

}  // namespace converter::text
