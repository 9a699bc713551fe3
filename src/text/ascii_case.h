#ifndef CONVERTER_TEXT_ASCII_CASE_H_
#define CONVERTER_TEXT_ASCII_CASE_H_

#include <string_view>

namespace converter::text {

/// Whether `a` and `b` are equal when A-Z and a-z are compared without case.
/// Every other byte, those of UTF-8 sequences and of Windows-1252 included,
/// must match exactly: names and keys are bytes, never decoded.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace converter::text

#endif  // CONVERTER_TEXT_ASCII_CASE_H_
