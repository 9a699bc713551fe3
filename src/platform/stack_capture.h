#ifndef CONVERTER_PLATFORM_STACK_CAPTURE_H_
#define CONVERTER_PLATFORM_STACK_CAPTURE_H_

#include <string>
#include <vector>

namespace converter::platform {

/// The calling thread's call stack, one text per frame, innermost first.
/// Empty when the platform cannot provide frames.
std::vector<std::string> capture_stack();

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_STACK_CAPTURE_H_
