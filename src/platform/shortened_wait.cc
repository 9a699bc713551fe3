/*
 * Parses a wait in milliseconds, given as text or through an environment variable, and caps it at
 * the caller's longest wait.
 */
#include "platform/shortened_wait.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace converter::platform {

std::chrono::milliseconds shortened_wait(std::optional<std::string_view> value,
                                         std::chrono::milliseconds longest) {
  // from_chars accepts a minus sign, so without the digit check "-5" would become a negative wait,
  // which std::min would prefer to `longest`.
  if (!value || value->empty() || value->front() < '0' || value->front() > '9') return longest;
  long long milliseconds = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, milliseconds);
  // Both checks are needed: "12ms" parses as 12 but stops before the end, while too many digits
  // give an out-of-range error.
  if (error != std::errc() || stop != end) return longest;
  return std::min(longest, std::chrono::milliseconds(milliseconds));
}

std::chrono::milliseconds shortened_wait(const char* variable, std::chrono::milliseconds longest) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return longest;
  return shortened_wait(std::string_view(value), longest);
}

}  // namespace converter::platform
