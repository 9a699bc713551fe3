#ifndef CONVERTER_FORMATS_STEP_MEMORY_H_
#define CONVERTER_FORMATS_STEP_MEMORY_H_

// The memory the read-ahead reads its steps into: one stretch that the steps
// take in order and give back in the same order, each step where the one
// before it ended. Thousands of small files then wait in the memory that a
// few large steps take: a step holds the bytes it read, not the most it may
// read. (Blocks of a fixed size, one for each step, were tried instead:
// 2,048 of 8 KiB for a file's first step and four buffers of 256 KiB for its
// further steps. 20,000 files of 4 KB took 0.341 s instead of 0.332 s, slower
// in each of 5 rounds; 4,000 files of 20 KB 0.222 s instead of 0.180 s, with
// 32% more CPU time, their second steps taking the four buffers, so that the
// reading thread got four files ahead instead of some 800.)
//
// Not thread-safe: the read-ahead calls it under its lock.

#include <cstddef>

#include "formats/io_buffer.h"

namespace converter::formats {

class StepMemory {
 public:
  /// Where each step starts: the kernel's copy into a destination off a
  /// cache line runs at a fraction of its speed (see io_buffer.h).
  static constexpr std::size_t kStepAlignment = 64;

  /// `size` bytes for steps of at most `step` bytes, at least two steps'
  /// worth. Starts on a large page and asks for large pages: 16 MiB of small
  /// pages took a fault every 4 KiB at first use (see platform/allocator.h).
  /// Throws std::bad_alloc.
  StepMemory(std::size_t size, std::size_t step);

  /// Where the next step fits now, with the bytes at the memory's end that it
  /// skips to get there (it then starts again at the beginning); nullptr
  /// while it fits nowhere, until older steps are given back.
  char* room(std::size_t* skipped) const;

  /// The step at `at`, from room() with its `skipped`, read `size` bytes:
  /// from now on it holds them, rounded up to kStepAlignment, and the bytes
  /// it skipped. Returns the bytes it holds (none for an empty step), which
  /// give_back() takes.
  std::size_t hold(char* at, std::size_t skipped, std::size_t size);

  /// Gives back the `held` bytes of the oldest step that holds any.
  void give_back(std::size_t held) { held_ -= held; }

  std::size_t size() const { return size_; }
  std::size_t held() const { return held_; }

 private:
  IoBuffer bytes_;
  std::size_t size_;
  /// The room a step needs: its most, rounded up.
  std::size_t step_;
  /// The next step goes here, and the `held_` bytes before it (wrapping
  /// round the end) are held.
  std::size_t next_ = 0;
  std::size_t held_ = 0;
};

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_STEP_MEMORY_H_
