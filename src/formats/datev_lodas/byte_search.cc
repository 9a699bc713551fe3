#include "formats/datev_lodas/byte_search.h"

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

std::uint64_t count_lines(std::string_view bytes) {
  const bool open_last_line = !bytes.empty() && bytes.back() != '\n';
  return count_lf(bytes) + (open_last_line ? 1 : 0);
}

}  // namespace converter::formats::datev_lodas
