#ifndef CONVERTER_FORMATS_DATEV_LODAS_BYTE_SEARCH_H_
#define CONVERTER_FORMATS_DATEV_LODAS_BYTE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace converter::formats::datev_lodas {

// Byte searches over file content. Every function runs in time linear in the
// size of the haystack, whatever its bytes; none allocates or decodes.

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

/// Position of the first occurrence of `needle` at or after `from`, or kNotFound.
/// An empty needle is found at `from`.
std::size_t find_bytes(std::string_view haystack, std::string_view needle, std::size_t from = 0);

/// Position of the last occurrence of `needle`, or kNotFound.
std::size_t find_last_bytes(std::string_view haystack, std::string_view needle);

/// find_last_bytes, and at the same time the number of LF bytes from
/// `lf_from` to the end into *lf_count. One pass over memory instead of two:
/// the haystack is taken block by block, each searched and counted while it
/// is in the cache. `needle` must not be empty.
std::size_t find_last_bytes_counting_lf(std::string_view haystack, std::string_view needle,
                                        std::size_t lf_from, std::uint64_t* lf_count);

/// The run of ASCII digits that directly follows the first occurrence of `key`
/// that is followed by at least one digit; empty when there is none.
/// Occurrences of `key` without a digit after them are passed over.
std::string_view find_digits_after(std::string_view haystack, std::string_view key);

/// The number of LF (0x0A) bytes in `bytes`.
std::uint64_t count_lf(std::string_view bytes);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_BYTE_SEARCH_H_
