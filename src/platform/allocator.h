#ifndef CONVERTER_PLATFORM_ALLOCATOR_H_
#define CONVERTER_PLATFORM_ALLOCATOR_H_

namespace converter::platform {

/// Lets the C library's allocator keep a few MiB that it got back for the
/// next allocations, instead of handing them to the system at once. The
/// reading pass's own thread makes and frees a path for every file; glibc
/// gave each freed stretch of that thread's heap back to the system, and the
/// next file faulted it in again, which in a deep tree cost more than the
/// walk itself. Call once, first thing in main.
void keep_freed_memory_for_reuse();

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_ALLOCATOR_H_
