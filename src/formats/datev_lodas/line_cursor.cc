#include "formats/datev_lodas/line_cursor.h"

#include <bit>
#include <cstring>

#include "text/lf_count.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace converter::formats::datev_lodas {
namespace {

// Lines are taken a stretch at a time: first the offsets of its LF bytes,
// found without a branch per line, then the lines one after another. LODAS
// lines are about 40 bytes long; a memchr call per line, or a loop over each
// 32-byte mask of LF bytes, mispredicted a branch for nearly every line and
// cost several times the rest of the data's way.
constexpr std::size_t kStretch = 4096;
// Room for the unconditional writes past the last LF of a stretch.
constexpr std::size_t kEndsSlack = 8;

/// Writes the offset of every LF of `bytes` (at most kStretch bytes) to
/// `ends`, in order; returns their number.
std::size_t find_line_ends(std::string_view bytes, std::uint32_t* ends) {
  const char* const begin = bytes.data();
  std::size_t count = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  auto lf_bits = [&](std::size_t offset) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + offset));
    return static_cast<std::uint64_t>(
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf))));
  };
  for (; bytes.size() - at >= 64; at += 64) {
    std::uint64_t mask =
        lf_bits(at) | lf_bits(at + 16) << 16 | lf_bits(at + 32) << 32 | lf_bits(at + 48) << 48;
    // Two, whether there are so many or not (an offset past the block is
    // overwritten later): lines are about 40 bytes long, so more are rare.
    // (No popcount: without a processor flag for it, it is a library call.)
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

}  // namespace

void LineCursor::feed(std::string_view piece) {
  if (sink_ == nullptr) {
    lf_count_ += text::count_lf(piece);
    return;
  }
  std::uint32_t ends[kStretch + kEndsSlack];
  const char* const data = piece.data();
  std::size_t line_start = 0;
  for (std::size_t stretch = 0; stretch < piece.size(); stretch += kStretch) {
    const std::size_t count = find_line_ends(piece.substr(stretch, kStretch), ends);
    lf_count_ += count;
    std::size_t i = 0;
    if (count > 0 && !carried_.empty()) {
      // Only the first line of a piece can complete a carried one.
      carry(std::string_view(data + line_start, stretch + ends[0] - line_start));
      line_start = stretch + ends[0] + 1;
      hand(carried_);
      carried_.clear();
      cut_ = false;
      i = 1;
    }
    for (; i < count; ++i) {
      const std::size_t lf = stretch + ends[i];
      std::string_view line(data + line_start, lf - line_start);
      line_start = lf + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      sink_->line(line);
    }
  }
  if (line_start < piece.size()) carry(piece.substr(line_start));
}

void LineCursor::finish() {
  if (carried_.empty()) return;
  hand(carried_);
  carried_.clear();
  cut_ = false;
}

void LineCursor::carry(std::string_view part) {
  if (carried_.size() + part.size() > kMaxCarried) {
    part = part.substr(0, kMaxCarried - carried_.size());
    cut_ = true;
  }
  carried_.append(part);
}

void LineCursor::hand(std::string_view line) {
  if (!cut_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  sink_->line(line);
}

}  // namespace converter::formats::datev_lodas
