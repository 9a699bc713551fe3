#ifndef CONVERTER_TEXT_LF_COUNT_H_
#define CONVERTER_TEXT_LF_COUNT_H_

#include <cstdint>
#include <string_view>

namespace converter::text {

/// The number of LF (0x0A) bytes in `bytes`, at memory speed.
std::uint64_t count_lf(std::string_view bytes);

}  // namespace converter::text

#endif  // CONVERTER_TEXT_LF_COUNT_H_
