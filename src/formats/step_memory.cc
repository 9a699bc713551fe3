#include "formats/step_memory.h"

#include <algorithm>

#include "platform/allocator.h"

namespace converter::formats {

namespace {

std::size_t round_up(std::size_t size) {
  return (size + StepMemory::kStepAlignment - 1) / StepMemory::kStepAlignment *
         StepMemory::kStepAlignment;
}

}  // namespace

StepMemory::StepMemory(std::size_t size, std::size_t step)
    : size_(std::max(round_up(size), 2 * round_up(std::max<std::size_t>(step, 1)))),
      step_(round_up(std::max<std::size_t>(step, 1))) {
  // Pages are touched only as steps fill them.
  bytes_ = IoBuffer(size_, platform::kLargePageSize);
  platform::prefer_large_pages(bytes_.get(), size_);
}

char* StepMemory::room(std::size_t* skipped) const {
  *skipped = 0;
  if (held_ == size_) return nullptr;
  const std::size_t next = held_ == 0 ? 0 : next_;
  // The oldest held byte; everything from there up to `next` is held.
  const std::size_t oldest = (next + size_ - held_) % size_;
  if (held_ > 0 && oldest >= next) {
    // The held bytes wrap round the end: the room lies between them.
    return oldest - next >= step_ ? bytes_.get() + next : nullptr;
  }
  if (size_ - next >= step_) return bytes_.get() + next;
  // Too little left at the end: on at the beginning, skipping the rest.
  if (oldest >= step_) {
    *skipped = size_ - next;
    return bytes_.get();
  }
  return nullptr;
}

std::size_t StepMemory::hold(char* at, std::size_t skipped, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t used = round_up(size);
  next_ = static_cast<std::size_t>(at - bytes_.get()) + used;
  held_ += skipped + used;
  return skipped + used;
}

}  // namespace converter::formats
