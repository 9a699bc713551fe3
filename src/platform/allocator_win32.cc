#include "platform/allocator.h"

namespace converter::platform {

// The Windows heap keeps freed blocks for reuse on its own.
void keep_freed_memory_for_reuse() {}

// Large pages on Windows need a privilege that no clerk's account holds.
void prefer_large_pages(char*, std::size_t) {}

}  // namespace converter::platform
