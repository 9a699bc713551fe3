/*
 * Runs the text overload of shortened_wait through a table with a longest wait of 5000 ms: values
 * below it count, while larger, malformed or absent ones give 5000 back. The overload that reads
 * the environment is not exercised.
 */
#include "platform/shortened_wait.h"

#include <gtest/gtest.h>

namespace converter::platform {
namespace {

using std::chrono::milliseconds;

TEST(ShortenedWaitTest, APlainNumberShortensTheWaitAndNothingLengthensIt) {
  const milliseconds longest(5000);
  const struct {
    std::optional<std::string_view> value;
    milliseconds wait;
  } cases[] = {
      {std::nullopt, longest},
      {"250", milliseconds(250)},
      {"0", milliseconds(0)},
      {"4999", milliseconds(4999)},
      {"5000", longest},
      {"60000", longest},
      {"99999999999999999999999", longest},  // beyond any integer
      {"-5", longest},
      {"+5", longest},
      {"", longest},
      {"abc", longest},
      {"12ms", longest},
      {" 250", longest},
      {"250 ", longest},
  };
  for (const auto& c : cases) {
    // value_or keeps the unset case apart from the empty string in a failure message.
    EXPECT_EQ(shortened_wait(c.value, longest), c.wait) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace converter::platform
