/*
 * Takes up to 128 return addresses from backtrace and turns them into text, leaving out the frame
 * of capture_stack itself.
 */
#include "platform/stack_capture.h"

#include <execinfo.h>

#include <cstdlib>

namespace converter::platform {

std::vector<std::string> capture_stack() {
  constexpr int kMaxFrames = 128;
  void* addresses[kMaxFrames];
  const int count = backtrace(addresses, kMaxFrames);
  // A single frame would be this function alone, so nothing remains to report.
  if (count <= 1) return {};
  char** symbols = backtrace_symbols(addresses, count);
  if (symbols == nullptr) return {};
  std::vector<std::string> frames;
  // Frame 0 is this function, which tells the reader nothing.
  frames.reserve(static_cast<size_t>(count - 1));
  for (int i = 1; i < count; ++i) frames.emplace_back(symbols[i] != nullptr ? symbols[i] : "");
  // The array and its strings are one allocation: a single free releases both, and only after the
  // texts are copied.
  std::free(symbols);
  return frames;
}

}  // namespace converter::platform
