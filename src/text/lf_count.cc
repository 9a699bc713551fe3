#include "text/lf_count.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

std::uint64_t count_lf(std::string_view bytes) {
  // Whole blocks with per-byte counters that are summed every kMaxRounds
  // blocks: the count is a bandwidth problem, so the inner loop does one
  // compare and one subtract per 16 bytes; the tail goes byte by byte.
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t count = count_lf_blocks(p, n);
  for (; n > 0; --n, ++p) count += (*p == '\n') ? 1 : 0;
  return count;
}

}  // namespace converter::text
