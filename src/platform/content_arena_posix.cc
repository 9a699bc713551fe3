#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/content_arena.h"

namespace converter::platform::arena_pages {
namespace {

// Backs address ranges with memory on a thread of its own, one huge page at a
// time, so that the system clears the pages there and not on the thread that
// reads file contents into them. MADV_POPULATE_WRITE faults pages in as a
// write would, without writing: a page that already holds content is left as
// it is, so the two threads never race on a byte.
class Prefaulter {
 public:
  static Prefaulter& instance() {
    // Never destroyed: the thread may still run while the process exits.
    static Prefaulter* const prefaulter = new Prefaulter;
    return *prefaulter;
  }

  void request(char* at, std::size_t size) {
    std::lock_guard lock(mutex_);
    if (unsupported_) return;
    if (!started_) {
      started_ = true;
      try {
        std::thread([this] { run(); }).detach();
      } catch (const std::system_error&) {
        // Without a thread the reads fault the pages in themselves.
        unsupported_ = true;
        return;
      }
    }
    queue_.push_back({at, size});
    wake_.notify_one();
  }

  /// Drops the requests inside [base, base + size) and waits until no step in
  /// it is running, so that a range given back is never touched again.
  void cancel(char* base, std::size_t size) {
    std::unique_lock lock(mutex_);
    const auto inside = [&](const Range& range) {
      return range.at >= base && range.at < base + size;
    };
    std::erase_if(queue_, inside);
    done_.wait(lock, [&] { return !inside(current_); });
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return queue_.empty() && current_.size == 0; });
  }

 private:
  struct Range {
    char* at = nullptr;
    std::size_t size = 0;
  };

  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !queue_.empty(); });
      // From the end of the range backwards: the reads fill it from the start,
      // and copying is several times faster than clearing, so a prefault in
      // the same direction is soon overtaken and the two clear by turns. In
      // opposite directions each clears its part, and they meet where the
      // work is shared out evenly.
      Range& front = queue_.front();
      const std::size_t size = std::min(front.size, kAlignment);
      front.size -= size;
      current_ = {front.at + front.size, size};
      if (front.size == 0) queue_.pop_front();
      const Range step = current_;
      lock.unlock();
      const int result = populate(step);
      lock.lock();
      current_ = {};
      // EINVAL: a kernel older than the call; ENOMEM and the like concern one
      // range only, and the reads will fault it in themselves.
      if (result == EINVAL) {
        unsupported_ = true;
        queue_.clear();
      }
      done_.notify_all();
    }
  }

  static int populate([[maybe_unused]] const Range& range) {
#if defined(MADV_POPULATE_WRITE)
    return ::madvise(range.at, range.size, MADV_POPULATE_WRITE) == 0 ? 0 : errno;
#else
    return EINVAL;
#endif
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Range> queue_;
  Range current_;
  bool started_ = false;
  bool unsupported_ = false;
};

}  // namespace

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

void release(char* base, std::size_t size) {
  Prefaulter::instance().cancel(base, size);
  ::munmap(base, size);
}

void prefault(char* at, std::size_t size) { Prefaulter::instance().request(at, size); }

void wait_for_prefaults() { Prefaulter::instance().wait_idle(); }

}  // namespace converter::platform::arena_pages
