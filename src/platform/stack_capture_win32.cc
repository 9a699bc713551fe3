#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/stack_capture.h"
#include "text/lossy_utf8.h"

namespace converter::platform {
namespace {

/// "module+0xOFFSET (0xADDRESS)": without debug information in the program the
/// offset into its module is what a developer can resolve, with addr2line.
std::string describe(void* address) {
  char offset[64];
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH];
  DWORD length = 0;
  if (::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const wchar_t*>(address), &module)) {
    length = ::GetModuleFileNameW(module, path, MAX_PATH);
  }
  if (module == nullptr || length == 0 || length >= MAX_PATH) {
    std::snprintf(offset, sizeof offset, "0x%08jx",
                  static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(address)));
    return offset;
  }
  std::u16string_view name(reinterpret_cast<const char16_t*>(path), length);
  const std::size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  std::snprintf(offset, sizeof offset, "+0x%jx (0x%08jx)", static_cast<std::uintmax_t>(at - base),
                static_cast<std::uintmax_t>(at));
  return text::lossy_utf16(name) + offset;
}

}  // namespace

std::vector<std::string> capture_stack() {
  // 62 frames is the most that every Windows version captures in one call.
  constexpr DWORD kMaxFrames = 62;
  void* addresses[kMaxFrames];
  // Frame 0 would be this function, which tells the reader nothing.
  const USHORT count = ::CaptureStackBackTrace(1, kMaxFrames, addresses, nullptr);
  std::vector<std::string> frames;
  frames.reserve(count);
  for (USHORT i = 0; i < count; ++i) {
    // The walk may end on the null return address of the thread's first frame.
    if (addresses[i] == nullptr) break;
    frames.push_back(describe(addresses[i]));
  }
  return frames;
}

}  // namespace converter::platform
