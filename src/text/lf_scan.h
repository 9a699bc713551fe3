#ifndef CONVERTER_TEXT_LF_SCAN_H_
#define CONVERTER_TEXT_LF_SCAN_H_

// The LF bytes of data: how many there are (the entry count, at memory
// speed), and where (the lines for the line checks).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace converter::text {

/// The number of LF (0x0A) bytes in `bytes`, at memory speed.
std::uint64_t count_lf(std::string_view bytes);

/// The most bytes find_lf() takes at once.
inline constexpr std::size_t kLfStretch = 4096;
/// The room that find_lf() needs in `ends` past the offsets it returns.
inline constexpr std::size_t kLfEndsSlack = 8;

/// Writes the offset of every LF of `bytes` (at most kLfStretch bytes) to
/// `ends`, in order, and returns their number. `ends` has room for
/// kLfStretch + kLfEndsSlack offsets.
std::size_t find_lf(std::string_view bytes, std::uint32_t* ends);

}  // namespace converter::text

#endif  // CONVERTER_TEXT_LF_SCAN_H_
