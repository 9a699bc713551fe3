#ifndef CONVERTER_PLATFORM_SHORTENED_WAIT_H_
#define CONVERTER_PLATFORM_SHORTENED_WAIT_H_

// The program's long waits (the window held after a failure, a file that
// another program holds) can be shortened by tests through an environment
// variable, never lengthened: a stray value must not make a clerk wait longer.

#include <chrono>
#include <optional>
#include <string_view>

namespace converter::platform {

/// `longest`, or less where `value` is a plain number of milliseconds below
/// it. Anything else (a sign, a unit, a blank) leaves `longest`.
std::chrono::milliseconds shortened_wait(std::optional<std::string_view> value,
                                         std::chrono::milliseconds longest);

/// The same with the value of the environment variable `variable`, if set.
std::chrono::milliseconds shortened_wait(const char* variable, std::chrono::milliseconds longest);

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_SHORTENED_WAIT_H_
