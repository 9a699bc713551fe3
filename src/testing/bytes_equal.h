#ifndef CONVERTER_TESTING_BYTES_EQUAL_H_
#define CONVERTER_TESTING_BYTES_EQUAL_H_

// Compares byte strings of any size in tests. GoogleTest's EXPECT_EQ prints
// both values whole on a mismatch, which for summaries of many megabytes
// takes gigabytes of memory; this reports the sizes, the first offset where
// they differ and a short escaped window around it.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace converter::testing {

/// The bytes around a mismatch that a failure shows on each side.
inline constexpr std::size_t kBytesWindow = 32;

/// Compares two byte strings; the expressions name them in the message.
::testing::AssertionResult compare_bytes(const char* left_expression, const char* right_expression,
                                         std::string_view left, std::string_view right);

/// The failure for a file that is missing where bytes were expected.
::testing::AssertionResult missing_bytes(const char* missing_expression,
                                         const char* other_expression, std::size_t other_size);

/// A predicate-formatter for EXPECT_PRED_FORMAT2: succeeds when both hold the
/// same bytes. Takes anything that converts to std::string_view, and on the
/// left also a file that may be missing (an in-memory file system's content),
/// which differs from any bytes.
template <typename Left, typename Right>
::testing::AssertionResult BytesEqual(const char* left_expression, const char* right_expression,
                                      const Left& left, const Right& right) {
  if constexpr (std::is_same_v<Left, std::optional<std::string>>) {
    if (!left)
      return missing_bytes(left_expression, right_expression, std::string_view(right).size());
    return compare_bytes(left_expression, right_expression, *left, right);
  } else {
    return compare_bytes(left_expression, right_expression, left, right);
  }
}

/// `bytes` as a C string literal's body: printable ASCII as it is, the rest
/// escaped (\r, \n, \t, \", \\, \xHH).
std::string escaped_bytes(std::string_view bytes);

}  // namespace converter::testing

#define EXPECT_BYTES_EQ(expected, actual) \
  EXPECT_PRED_FORMAT2(::converter::testing::BytesEqual, expected, actual)
#define ASSERT_BYTES_EQ(expected, actual) \
  ASSERT_PRED_FORMAT2(::converter::testing::BytesEqual, expected, actual)

#endif  // CONVERTER_TESTING_BYTES_EQUAL_H_
