#include <windows.h>

#include "platform/content_arena.h"

namespace converter::platform::arena_pages {

// Large pages need a privilege that ordinary accounts lack; plain pages are
// reserved here and committed as contents fill them, so the commit charge
// follows the content.
char* reserve(std::size_t size) {
  return static_cast<char*>(::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE));
}

bool commit(char* at, std::size_t size) {
  return ::VirtualAlloc(at, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void release(char* base, std::size_t) { ::VirtualFree(base, 0, MEM_RELEASE); }

// Committed pages are cleared as they are first touched; Windows has no call
// that backs them ahead of use from another thread without writing to them.
void prefault(char*, std::size_t) {}
void wait_for_prefaults() {}

}  // namespace converter::platform::arena_pages
