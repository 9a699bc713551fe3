#include "platform/held_file_win32.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "platform/shortened_wait.h"

namespace converter::platform {
namespace {

constexpr DWORD kFirstPause = 10;
constexpr DWORD kLongestPause = 100;

}  // namespace

std::chrono::milliseconds held_file_wait() {
  return shortened_wait(kHeldFileWaitVariable, kHeldFileWait);
}

bool held_by_another(std::uint32_t code, const std::wstring& name) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return true;
    case ERROR_ACCESS_DENIED: {
      // Also what a rename over a file held without delete sharing reports.
      // An entry whose attributes cannot be read (its deletion pending, say)
      // may still go away.
      const DWORD attributes = ::GetFileAttributesW(name.c_str());
      return attributes == INVALID_FILE_ATTRIBUTES ||
             (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    }
    default:
      return false;
  }
}

std::uint32_t retry_while_held(const std::wstring& name,
                               const std::function<std::uint32_t()>& attempt,
                               std::optional<std::chrono::milliseconds> wait) {
  std::uint32_t code = attempt();
  if (code == 0 || !held_by_another(code, name)) return code;
  // Read only now: nearly every operation succeeds at its first try.
  // Not GetTickCount64: it moves in steps of 16 ms or more (far more on a busy
  // machine), and in the last step before the deadline the loop would try
  // again and again after pauses of a millisecond or two.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + (wait ? *wait : held_file_wait());
  DWORD pause = kFirstPause;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return code;
    // Rounded up, so that the pause before the last try reaches the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    ::Sleep(static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(pause, left)));
    pause = std::min(pause * 2, kLongestPause);
    code = attempt();
    if (code == 0 || !held_by_another(code, name)) return code;
  }
}

}  // namespace converter::platform
