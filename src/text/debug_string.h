#ifndef CONVERTER_TEXT_DEBUG_STRING_H_
#define CONVERTER_TEXT_DEBUG_STRING_H_

#include <string>
#include <string_view>

namespace converter::text {

/// The debug form of a UTF-8 text: the text in double quotes, with `"` and `\`
/// escaped by a backslash, tab, CR, LF and NUL as \t \r \n \0, and every other
/// control, non-printable or grapheme-extending character as \u{hex}.
/// Bytes that are not well-formed UTF-8 are shown as U+FFFD would be.
std::string debug_string(std::string_view utf8);

}  // namespace converter::text

#endif  // CONVERTER_TEXT_DEBUG_STRING_H_
