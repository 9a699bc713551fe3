#ifndef CONVERTER_TEXT_LOSSY_UTF8_H_
#define CONVERTER_TEXT_LOSSY_UTF8_H_

#include <string>
#include <string_view>

namespace converter::text {

/// Decodes bytes as UTF-8, replacing each maximal invalid subpart by one U+FFFD
/// (the Unicode Standard's recommended practice). Valid input comes back unchanged.
std::string lossy_utf8(std::string_view bytes);

/// The same for UTF-16 code units (Windows file names): each unpaired surrogate
/// becomes one U+FFFD.
std::string lossy_utf16(std::u16string_view units);

}  // namespace converter::text

#endif  // CONVERTER_TEXT_LOSSY_UTF8_H_
