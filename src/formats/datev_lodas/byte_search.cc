#include "formats/datev_lodas/byte_search.h"

#include <bit>
#include <cstring>

namespace converter::formats::datev_lodas {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::size_t find_bytes(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (from > haystack.size()) return kNotFound;
  if (needle.empty()) return from;
  if (needle.size() > haystack.size() - from) return kNotFound;
  // Candidates are found with memchr on the needle's first byte and confirmed
  // with memcmp; the needles here are short constants, so the confirm step is
  // bounded and the whole search stays linear.
  const char* const begin = haystack.data();
  const char* const last_start = begin + (haystack.size() - needle.size());
  const char* p = begin + from;
  const char first = needle.front();
  const std::size_t rest = needle.size() - 1;
  while (p <= last_start) {
    const void* hit = std::memchr(p, first, static_cast<std::size_t>(last_start - p) + 1);
    if (hit == nullptr) return kNotFound;
    p = static_cast<const char*>(hit);
    if (std::memcmp(p + 1, needle.data() + 1, rest) == 0) {
      return static_cast<std::size_t>(p - begin);
    }
    ++p;
  }
  return kNotFound;
}

std::size_t find_last_bytes(std::string_view haystack, std::string_view needle) {
  std::size_t last = kNotFound;
  for (std::size_t at = find_bytes(haystack, needle, 0); at != kNotFound;
       at = find_bytes(haystack, needle, at + 1)) {
    last = at;
  }
  return last;
}

std::string_view find_digits_after(std::string_view haystack, std::string_view key) {
  for (std::size_t at = find_bytes(haystack, key, 0); at != kNotFound;
       at = find_bytes(haystack, key, at + 1)) {
    const std::size_t digits = at + key.size();
    std::size_t end = digits;
    while (end < haystack.size() && is_digit(haystack[end])) ++end;
    if (end > digits) return haystack.substr(digits, end - digits);
  }
  return {};
}

std::uint64_t count_lf(std::string_view bytes) {
  // Eight bytes at a time: a byte of (word ^ LF-pattern) is zero exactly where
  // the word holds an LF, and the expression below sets the top bit of every
  // non-zero byte without carries between bytes.
  constexpr std::uint64_t kLf = 0x0A0A0A0A0A0A0A0AULL;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  std::uint64_t count = 0;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t x = word ^ kLf;
    const std::uint64_t nonzero = (((x & kLow7) + kLow7) | x) & ~kLow7;
    count += static_cast<std::uint64_t>(8 - std::popcount(nonzero));
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) count += (*p == '\n') ? 1 : 0;
  return count;
}

}  // namespace converter::formats::datev_lodas
