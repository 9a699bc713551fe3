#include "platform/allocator.h"

#include <sys/mman.h>

#include <cstdint>
// Any C library header defines __GLIBC__ where glibc is the C library.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace converter::platform {

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
  // Enough for the paths of a tree thousands of levels deep; the rest of the
  // memory stays fixed whatever the input, so little is held back for nothing.
  constexpr int kKeptBytes = 4 << 20;
  ::mallopt(M_TRIM_THRESHOLD, kKeptBytes);
#endif
}

void prefer_large_pages(char* bytes, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  // Only whole large pages inside the range can be backed by one.
  const auto start = reinterpret_cast<std::uintptr_t>(bytes);
  const std::uintptr_t first = (start + kLargePageSize - 1) / kLargePageSize * kLargePageSize;
  const std::uintptr_t end = (start + size) / kLargePageSize * kLargePageSize;
  // Refused where transparent huge pages are off or unknown: then small pages serve.
  if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)bytes;
  (void)size;
#endif
}

}  // namespace converter::platform
