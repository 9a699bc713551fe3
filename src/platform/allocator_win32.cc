#include "platform/allocator.h"

namespace converter::platform {

// The Windows heap keeps freed blocks for reuse on its own.
void keep_freed_memory_for_reuse() {}

}  // namespace converter::platform
