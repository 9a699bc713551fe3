#include "platform/allocator.h"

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

}  // namespace converter::platform
