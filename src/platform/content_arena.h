#ifndef CONVERTER_PLATFORM_CONTENT_ARENA_H_
#define CONVERTER_PLATFORM_CONTENT_ARENA_H_

#include <cstddef>
#include <mutex>
#include <vector>

namespace converter::platform {

/// Memory for file contents that are kept until the end of a run. Contents are
/// laid out back to back in large blocks of address space (huge pages where the
/// system offers them), so a run with thousands of small files pays for a few
/// dozen page faults and no per-file heap allocation. Only the part of a block
/// that holds content is ever touched, so resident memory follows the content.
///
/// A block is given back to the system when the last content in it is
/// released; the most recent allocation of a block gives its space back to
/// that block at once, so a file that is read and then dropped (it did not
/// parse) leaves no hole. Thread-safe.
///
/// The system clears every fresh page before a process may use it, and for a
/// large input that clearing costs as much as reading the bytes: the pages up
/// to kPrefaultAhead past the end of the last allocation are backed on another
/// core where the system allows it (arena_pages::prefault), while the reads
/// fill the pages before them.
class ContentArena {
 public:
  /// Blocks are at least this large; a larger content gets a block of its own size.
  static constexpr std::size_t kMinBlockSize = std::size_t{64} << 20;
  /// How far past the end of the last allocation pages are backed ahead of use.
  static constexpr std::size_t kPrefaultAhead = std::size_t{8} << 20;

  ContentArena() = default;
  ContentArena(const ContentArena&) = delete;
  ContentArena& operator=(const ContentArena&) = delete;
  /// Gives every block back; every allocation must have been released.
  ~ContentArena();

  /// Space for `size` bytes (at least one), or nullptr when the system has no
  /// memory left for it.
  char* allocate(std::size_t size);

  /// Grows or shrinks the allocation `data` of `old_size` bytes to `new_size`
  /// bytes where it stands. Growing works only for the most recent allocation
  /// of its block while the block has room; shrinking always succeeds, and
  /// frees the space only for the most recent allocation. Returns false, doing
  /// nothing, when the allocation cannot grow in place.
  bool resize(char* data, std::size_t old_size, std::size_t new_size);

  /// Makes the allocation `data` of `old_size` bytes, whose first `used` bytes
  /// hold content, `new_size` bytes large: in place where resize can, else by
  /// moving the content to a new allocation and giving the old one back.
  /// Returns the allocation, or nullptr, with `data` as it was, when the system
  /// has no memory left for it.
  char* grow(char* data, std::size_t used, std::size_t old_size, std::size_t new_size);

  /// Gives back an allocation with its current size.
  void release(char* data, std::size_t size);

  /// Blocks currently held (for tests).
  std::size_t block_count() const;

 private:
  struct Block {
    char* base;
    std::size_t size;
    /// Bytes from `base` that allocations use; the rest is free.
    std::size_t used = 0;
    /// Bytes from `base` that the system backs with memory (see commit_pages).
    std::size_t committed = 0;
    /// Bytes from `base` whose backing was asked for ahead of use.
    std::size_t prefaulted = 0;
    std::size_t live = 0;
  };

  Block* block_of(const char* data);
  bool ensure_committed(Block& block, std::size_t end);
  void prefault_ahead(Block& block, std::size_t end);

  mutable std::mutex mutex_;
  // The last block is the one being filled.
  std::vector<Block> blocks_;
};

// The system calls under the arena, one implementation per platform.
namespace arena_pages {

/// Reserves `size` bytes of address space, `size` a multiple of kAlignment, at
/// an address aligned to kAlignment where the system allows it; nullptr when
/// it cannot. On systems that back anonymous memory lazily it is usable at once.
char* reserve(std::size_t size);
/// Makes [at, at + size) usable, where reserving alone does not.
bool commit(char* at, std::size_t size);
/// Gives a reservation back, after any prefault of it has stopped.
void release(char* base, std::size_t size);
/// Asks for [at, at + size), inside one reservation and `at` aligned to
/// kAlignment, to be backed with memory now, on another thread, so that the
/// first writes to it take no page faults. A hint: it never changes a byte,
/// and does nothing where the system cannot do it.
void prefault(char* at, std::size_t size);
/// Waits until every prefault asked for so far has been made or given up.
void wait_for_prefaults();

/// Block sizes are multiples of this: the size of a huge page.
inline constexpr std::size_t kAlignment = std::size_t{2} << 20;
/// Commits are made in steps of this much, within the block.
inline constexpr std::size_t kCommitStep = std::size_t{1} << 20;

}  // namespace arena_pages

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_CONTENT_ARENA_H_
