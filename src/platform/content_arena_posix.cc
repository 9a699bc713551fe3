#include <sys/mman.h>

#include <cstdint>

#include "platform/content_arena.h"

namespace converter::platform::arena_pages {

char* reserve(std::size_t size) {
  // Over-reserved by one alignment step and trimmed, so that the block starts
  // on a huge-page boundary. Anonymous memory is backed only where it is
  // touched, so the reservation costs no resident memory.
  const std::size_t padded = size + kAlignment;
  void* raw = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    // Short of address space: unaligned, the block merely misses huge pages.
    raw = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return raw == MAP_FAILED ? nullptr : static_cast<char*>(raw);
  }
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const auto aligned = (start + kAlignment - 1) & ~(std::uintptr_t{kAlignment} - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::size_t after = kAlignment - (aligned - start);
  if (after > 0) ::munmap(reinterpret_cast<char*>(aligned) + size, after);
  char* base = reinterpret_cast<char*>(aligned);
#if defined(MADV_HUGEPAGE)
  // Only a hint: a system without transparent huge pages declines it.
  static_cast<void>(::madvise(base, size, MADV_HUGEPAGE));
#endif
  return base;
}

bool commit(char*, std::size_t) { return true; }

void release(char* base, std::size_t size) { ::munmap(base, size); }

}  // namespace converter::platform::arena_pages
