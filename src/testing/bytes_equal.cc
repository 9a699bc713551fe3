/*
 * Gives tests a failure message for unequal byte strings that stays short however long the strings
 * are. compare_bytes() finds the first offset where the two sides differ and cuts the same range
 * around it from each with window(), which escapes the cut for printing.
 */
#include "testing/bytes_equal.h"

#include <algorithm>
#include <string>

namespace converter::testing {

std::string escaped_bytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // Plain char may be signed, which would make 0xFC negative; the unsigned value keeps the range
    // check and the kHex indices right: 0xFC gives F, then C.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte >= 0x20 && byte < 0x7F) {
          out += c;
        } else {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        }
    }
  }
  return out;
}

namespace {

/// The window of `bytes` around `offset`, marked where it is cut.
std::string window(std::string_view bytes, std::size_t offset) {
  // An offset below kBytesWindow would wrap around when subtracted, so the window then starts at
  // 0. Offset 3 in 1006 bytes shows 0 to 35, marked as cut only at the end.
  const std::size_t from = offset > kBytesWindow ? offset - kBytesWindow : 0;
  const std::size_t to = std::min(bytes.size(), offset + kBytesWindow);
  std::string shown = from > 0 ? "..." : "";
  shown += "\"" + escaped_bytes(bytes.substr(from, to - from)) + "\"";
  if (to < bytes.size()) shown += "...";
  return shown;
}

}  // namespace

::testing::AssertionResult compare_bytes(const char* left_expression, const char* right_expression,
                                         std::string_view left, std::string_view right) {
  if (left == right) return ::testing::AssertionSuccess();
  // This mismatch() stops at the end of the shorter side, so a side that is a prefix of the other
  // gives its own length: "abc" against "abcd" gives 3.
  const auto offset = static_cast<std::size_t>(
      std::mismatch(left.begin(), left.end(), right.begin(), right.end()).first - left.begin());
  return ::testing::AssertionFailure()
         << left_expression << " and " << right_expression << " differ\n"
         << "  sizes: " << left.size() << " and " << right.size() << " bytes\n"
         << "  first difference at offset " << offset << "\n"
         << "  " << left_expression << ": " << window(left, offset) << "\n"
         << "  " << right_expression << ": " << window(right, offset);
}

::testing::AssertionResult missing_bytes(const char* missing_expression,
                                         const char* other_expression, std::size_t other_size) {
  return ::testing::AssertionFailure() << missing_expression << " is missing; " << other_expression
                                       << " has " << other_size << " bytes";
}

}  // namespace converter::testing
