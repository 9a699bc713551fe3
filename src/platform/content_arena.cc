#include "platform/content_arena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace converter::platform {
namespace {

// Under AddressSanitizer the free space of a block is poisoned, so that a read
// past the end of one content is caught as it is in a heap buffer of its own.
#if defined(__SANITIZE_ADDRESS__)
void poison(const char* at, std::size_t size) { ASAN_POISON_MEMORY_REGION(at, size); }
void unpoison(const char* at, std::size_t size) { ASAN_UNPOISON_MEMORY_REGION(at, size); }
#else
void poison(const char*, std::size_t) {}
void unpoison(const char*, std::size_t) {}
#endif

void give_back(char* base, std::size_t size) {
  unpoison(base, size);
  arena_pages::release(base, size);
}

}  // namespace

ContentArena::~ContentArena() {
  for (const Block& block : blocks_) give_back(block.base, block.size);
}

ContentArena::Block* ContentArena::block_of(const char* data) {
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  // Contents are released mostly from the block being filled.
  for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
    const auto base = reinterpret_cast<std::uintptr_t>(it->base);
    if (address >= base && address - base < it->size) return &*it;
  }
  return nullptr;
}

bool ContentArena::ensure_committed(Block& block, std::size_t end) {
  if (end <= block.committed) return true;
  const std::size_t step = arena_pages::kCommitStep;
  const std::size_t target = std::min(block.size, (end + step - 1) / step * step);
  if (!arena_pages::commit(block.base + block.committed, target - block.committed)) return false;
  block.committed = target;
  return true;
}

void ContentArena::prefault_ahead(Block& block, std::size_t end) {
  const std::size_t step = arena_pages::kAlignment;
  const std::size_t wanted = std::min(block.size, end + kPrefaultAhead);
  const std::size_t target = std::min(block.size, (wanted + step - 1) / step * step);
  // Whole huge pages at a time: one fault each where the system has them.
  if (target <= block.prefaulted) return;
  arena_pages::prefault(block.base + block.prefaulted, target - block.prefaulted);
  block.prefaulted = target;
}

char* ContentArena::allocate(std::size_t size) {
  if (size == 0) size = 1;
  std::lock_guard lock(mutex_);
  std::size_t target = blocks_.size() - 1;
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < size) {
    const std::size_t alignment = arena_pages::kAlignment;
    if (size > SIZE_MAX - alignment) return nullptr;
    const std::size_t needed = (size + alignment - 1) / alignment * alignment;
    // An empty block being filled is of no more use, and its address space
    // may be needed for the next.
    if (!blocks_.empty() && blocks_.back().live == 0) {
      give_back(blocks_.back().base, blocks_.back().size);
      blocks_.pop_back();
    }
    // A large content gets a block of its own, and the block being filled
    // stays the one for the small contents after it: a 32-bit process would
    // otherwise leave most of a block's address space unused after every
    // large file.
    const bool own_block = !blocks_.empty() && needed > kMinBlockSize / 2;
    std::size_t block_size = own_block ? needed : std::max(kMinBlockSize, needed);
    char* base = arena_pages::reserve(block_size);
    if (base == nullptr && block_size > needed) {
      // Address space is short (a 32-bit process, a limit): a block just
      // large enough may still fit.
      block_size = needed;
      base = arena_pages::reserve(block_size);
    }
    if (base == nullptr) return nullptr;
    poison(base, block_size);
    if (own_block) {
      target = blocks_.size() - 1;
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(target),
                     Block{base, block_size});
    } else {
      blocks_.push_back(Block{base, block_size});
      target = blocks_.size() - 1;
    }
  }
  Block& block = blocks_[target];
  if (!ensure_committed(block, block.used + size)) {
    if (block.live == 0 && target + 1 < blocks_.size()) {
      give_back(block.base, block.size);
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(target));
    }
    return nullptr;
  }
  char* data = block.base + block.used;
  block.used += size;
  ++block.live;
  prefault_ahead(block, block.used);
  unpoison(data, size);
  return data;
}

bool ContentArena::resize(char* data, std::size_t old_size, std::size_t new_size) {
  if (old_size == 0) old_size = 1;
  if (new_size == 0) new_size = 1;
  std::lock_guard lock(mutex_);
  Block* block = block_of(data);
  if (block == nullptr) return false;
  const auto offset = static_cast<std::size_t>(data - block->base);
  const bool last = offset + old_size == block->used;
  if (new_size <= old_size) {
    if (last) block->used = offset + new_size;
    poison(data + new_size, old_size - new_size);
    return true;
  }
  if (!last || block->size - offset < new_size) return false;
  if (!ensure_committed(*block, offset + new_size)) return false;
  block->used = offset + new_size;
  prefault_ahead(*block, block->used);
  unpoison(data + old_size, new_size - old_size);
  return true;
}

char* ContentArena::grow(char* data, std::size_t used, std::size_t old_size, std::size_t new_size) {
  if (resize(data, old_size, new_size)) return data;
  char* larger = allocate(new_size);
  if (larger == nullptr) return nullptr;
  std::memcpy(larger, data, used);
  release(data, old_size);
  return larger;
}

void ContentArena::release(char* data, std::size_t size) {
  if (size == 0) size = 1;
  std::lock_guard lock(mutex_);
  Block* block = block_of(data);
  if (block == nullptr) return;
  const auto offset = static_cast<std::size_t>(data - block->base);
  poison(data, size);
  if (offset + size == block->used) block->used = offset;
  if (--block->live > 0) return;
  if (block == &blocks_.back()) {
    // Kept for the next contents: its pages are already backed.
    block->used = 0;
    return;
  }
  give_back(block->base, block->size);
  blocks_.erase(blocks_.begin() + (block - blocks_.data()));
}

std::size_t ContentArena::block_count() const {
  std::lock_guard lock(mutex_);
  return blocks_.size();
}

}  // namespace converter::platform
