/*
 * Checks the byte comparison on equal strings, on a difference deep inside four mebibytes and on a
 * string that is a prefix of the other, calling BytesEqual() directly to read the text of its
 * message.
 */
#include "testing/bytes_equal.h"

#include <gtest/gtest.h>

#include <string>

namespace converter::testing {
namespace {

TEST(BytesEqualTest, EqualBytesPass) {
  EXPECT_TRUE(BytesEqual("a", "b", "", ""));
  // The explicit length keeps the bytes after the NUL, which a plain C string would lose.
  EXPECT_TRUE(BytesEqual("a", "b", std::string("x\0y", 3), std::string("x\0y", 3)));
  EXPECT_BYTES_EQ(std::string(100000, 'z'), std::string(100000, 'z'));
}

TEST(BytesEqualTest, MismatchShowsSizesOffsetAndAnEscapedWindowOnly) {
  std::string expected(4 << 20, 'a');
  std::string actual = expected;
  actual[3000000] = '\xFC';
  actual[3000001] = '\r';
  const ::testing::AssertionResult result = BytesEqual("want", "got", expected, actual);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("sizes: 4194304 and 4194304 bytes"), std::string::npos) << message;
  EXPECT_NE(message.find("first difference at offset 3000000"), std::string::npos) << message;
  // The window runs from 2999968 to 3000032: 32 bytes before the mismatch, then the two changed
  // bytes and 30 more.
  EXPECT_NE(message.find("got: ...\"" + std::string(32, 'a') + "\\xFC\\r" + std::string(30, 'a') +
                         "\"..."),
            std::string::npos)
      << message;
  EXPECT_LT(message.size(), 400u);
}

TEST(BytesEqualTest, OneIsAPrefixOfTheOther) {
  const std::string longer = "abc\n\"\\" + std::string(1000, 'q');
  const ::testing::AssertionResult result = BytesEqual("short", "long", "abc", longer);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("sizes: 3 and 1006 bytes"), std::string::npos) << message;
  EXPECT_NE(message.find("first difference at offset 3"), std::string::npos) << message;
  EXPECT_NE(message.find("short: \"abc\"\n"), std::string::npos) << message;
  // The window ends at 3 + 32 = 35, so after the six bytes before the q's there is room for 29 of
  // them.
  EXPECT_NE(message.find("long: \"abc\\n\\\"\\\\" + std::string(29, 'q') + "\"..."),
            std::string::npos)
      << message;
}

}  // namespace
}  // namespace converter::testing
