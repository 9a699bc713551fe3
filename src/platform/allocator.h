#ifndef CONVERTER_PLATFORM_ALLOCATOR_H_
#define CONVERTER_PLATFORM_ALLOCATOR_H_

#include <cstddef>

namespace converter::platform {

/// The size of a large page where the system backs memory with them on
/// request; memory that is to get them starts on this boundary.
inline constexpr std::size_t kLargePageSize = std::size_t{2} << 20;

/// Asks the system to back the `size` bytes at `bytes` with large pages as
/// they are first touched, where it can. A buffer of many MiB that is filled
/// once and used again (the read-ahead's memory, the summaries' pending data)
/// otherwise costs a page fault for every 4 KiB at its first use: 16 MiB took
/// some 15 ms of a run of 0.2 s. Only a hint: memory without it works alike.
void prefer_large_pages(char* bytes, std::size_t size);

/// Lets the C library's allocator keep a few MiB that it got back for the
/// next allocations, instead of handing them to the system at once. The
/// reading pass's own thread makes and frees a path for every file; glibc
/// gave each freed stretch of that thread's heap back to the system, and the
/// next file faulted it in again, which in a deep tree cost more than the
/// walk itself. Call once, first thing in main.
void keep_freed_memory_for_reuse();

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_ALLOCATOR_H_
