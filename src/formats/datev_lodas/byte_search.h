#ifndef CONVERTER_FORMATS_DATEV_LODAS_BYTE_SEARCH_H_
#define CONVERTER_FORMATS_DATEV_LODAS_BYTE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/lf_scan.h"

namespace converter::formats::datev_lodas {

// Byte searches over file content. Every function runs in time linear in the
// size of the haystack, whatever its bytes; none allocates or decodes.

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

/// Position of the first occurrence of `needle` at or after `from`, or kNotFound.
/// An empty needle is found at `from`.
std::size_t find_bytes(std::string_view haystack, std::string_view needle, std::size_t from = 0);

/// The run of ASCII digits that directly follows the first occurrence of `key`
/// that is followed by at least one digit; empty when there is none.
/// Occurrences of `key` without a digit after them are passed over.
std::string_view find_digits_after(std::string_view haystack, std::string_view key);

/// The number of LF (0x0A) bytes in `bytes`.
using text::count_lf;

/// The number of lines in `bytes`: its LF bytes, plus one for a last line
/// without a line break. A CR alone ends no line.
std::uint64_t count_lines(std::string_view bytes);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_BYTE_SEARCH_H_
