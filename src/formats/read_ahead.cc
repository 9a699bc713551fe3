#include "formats/read_ahead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "platform/allocator.h"

namespace converter::formats {

namespace {

std::size_t round_up(std::size_t size, std::size_t alignment) {
  return (size + alignment - 1) / alignment * alignment;
}

}  // namespace

void ReadAhead::StepList::push_back(Step* step) {
  step->next = nullptr;
  if (tail == nullptr) {
    head = step;
  } else {
    tail->next = step;
  }
  tail = step;
  ++size;
}

void ReadAhead::StepList::push_front(Step* step) {
  step->next = head;
  head = step;
  if (tail == nullptr) tail = step;
  ++size;
}

ReadAhead::Step* ReadAhead::StepList::pop_front() {
  Step* step = head;
  head = step->next;
  if (head == nullptr) tail = nullptr;
  step->next = nullptr;
  --size;
  return step;
}

ReadAhead::ReadAhead(platform::FileSystem& fs, CandidateFiles&& files, const Limits& limits,
                     Observer* observer)
    : fs_(fs), files_(std::move(files)), limits_(limits), observer_(observer) {
  limits_.first_step = std::max<std::size_t>(limits_.first_step, 1);
  limits_.first_steps = std::max<std::size_t>(limits_.first_steps, 1);
  limits_.step = std::max<std::size_t>(limits_.step, 1);
  limits_.later_steps = std::max<std::size_t>(limits_.later_steps, 1);
  // Taken now, on the pass's thread, so that a lack of memory shows where it
  // would without reading ahead; pages are touched only as steps fill them.
  // Each further step's buffer starts on a page, each first step's on a
  // cache line.
  const std::size_t later_size = round_up(limits_.step, kIoBufferAlignment);
  const std::size_t first_size = round_up(limits_.first_step, kStepAlignment);
  const std::size_t size = limits_.later_steps * later_size + limits_.first_steps * first_size;
  memory_ = IoBuffer(size, platform::kLargePageSize);
  platform::prefer_large_pages(memory_.get(), size);
  steps_.resize(limits_.later_steps + limits_.first_steps);
  char* bytes = memory_.get();
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    Step& step = steps_[i];
    step.first = i >= limits_.later_steps;
    step.capacity = step.first ? limits_.first_step : limits_.step;
    step.bytes = bytes;
    bytes += step.first ? first_size : later_size;
    (step.first ? free_first_ : free_later_).push_back(&step);
  }
  try {
    thread_ = std::thread(&ReadAhead::read_walk, this);
  } catch (const std::system_error&) {
    files = std::move(files_);
    throw;
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  reader_wake_.notify_one();
  thread_.join();
}

std::optional<std::string_view> ReadAhead::next() {
  if (walk_ended_) return std::nullopt;
  if (!last_step_taken_) {
    // The pass is done with a file it did not read to the end: the reading
    // thread stops reading it, and what it read already is dropped here.
    std::lock_guard lock(mutex_);
    file_left_ = current_;
  }
  for (;;) {
    if (held_ != nullptr) give_back();
    Step& step = take_queued();
    if (step.ends_walk) {
      walk_ended_ = true;
      if (step.walk_exception) std::rethrow_exception(step.walk_exception);
      return std::nullopt;
    }
    if (step.starts_file) {
      ++current_;
      last_step_taken_ = step.ends_file;
      // Copied: the step goes back to the reading thread while the pass still
      // uses the name and path.
      name_.assign(step.name);
      path_.assign(step.path);
      return std::string_view(name_);
    }
  }
}

std::optional<platform::IoError> ReadAhead::read_piece(std::string_view* piece) {
  *piece = {};
  for (;;) {
    if (held_ != nullptr) {
      // The reading thread leaves a step alone while the pass holds it.
      const Step& step = *held_;
      if (!held_given_) {
        held_given_ = true;
        if (step.look_exception) std::rethrow_exception(step.look_exception);
        if (step.size > 0) {
          *piece = {step.bytes, step.size};
          return std::nullopt;
        }
      }
      if (step.error) return step.error;
      if (step.ends_file || step.ends_walk) return std::nullopt;
      give_back();
    }
    const Step& step = take_queued();
    if (step.ends_file) last_step_taken_ = true;
  }
}

bool ReadAhead::look_at(PieceLook& look, Step& step) noexcept {
  if (step.size == 0) return true;
  try {
    look.look({step.bytes, step.size});
  } catch (...) {
    step.look_exception = std::current_exception();
    return false;
  }
  return true;
}

bool ReadAhead::lend_look(PieceLook* look) {
  std::unique_lock lock(mutex_);
  if (look == nullptr) {
    look_ = nullptr;
    if (in_look_ && observer_ != nullptr) observer_->pass_waits_for_look();
    look_done_.wait(lock, [this] { return !in_look_; });
    return true;
  }
  // The file's steps that wait already are looked at here, the later ones by
  // the reading thread before it hands them over. The lock keeps it from
  // handing one over in between, so that the look gets every piece once and
  // in order. (At most the few further steps: a short hold.)
  bool threw = false;
  if (!last_step_taken_) {
    for (Step* step = queue_.head; step != nullptr && !threw; step = step->next) {
      threw = !look_at(*look, *step);
      if (step->ends_file) break;
    }
  }
  // After a throw the pass stops at that step: no piece after it is looked at.
  look_ = threw ? nullptr : look;
  look_file_ = current_;
  return true;
}

ReadAhead::Step& ReadAhead::take_queued() {
  std::unique_lock lock(mutex_);
  if (queue_.size == 0) {
    // Not woken for each step: one wake-up serves many small files.
    pass_waiting_ = true;
    pass_wake_.wait(lock, [this] { return pass_wakes(); });
    pass_waiting_ = false;
  }
  held_ = queue_.pop_front();
  if (!held_->first) --queued_later_;
  held_given_ = false;
  return *held_;
}

void ReadAhead::give_back() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    (held_->first ? free_first_ : free_later_).push_front(held_);
    held_ = nullptr;
    wake = reader_waiting_ && reader_wakes();
    if (wake) {
      reader_waiting_ = false;
      if (observer_ != nullptr) observer_->reader_goes_on();
    }
  }
  if (wake) reader_wake_.notify_one();
}

bool ReadAhead::pass_wakes() const {
  if (queue_.size == 0) return false;
  // Eight small files, a further step of a large one, or all there will be;
  // and at once when the reading thread waits.
  return queue_.size >= std::min<std::size_t>(limits_.first_steps / 4, 8) ||
         queued_later_ * 4 >= limits_.later_steps || walk_end_queued_ || reader_waiting_;
}

bool ReadAhead::reader_wakes() const {
  // Once half of the steps it waits for are free again: one wake-up for many
  // files instead of one for each.
  if (reader_wants_first_) return free_first_.size * 2 >= limits_.first_steps;
  return free_later_.size * 2 >= limits_.later_steps;
}

ReadAhead::Step* ReadAhead::take_free(bool first) {
  std::unique_lock lock(mutex_);
  StepList& free = first ? free_first_ : free_later_;
  if (free.size == 0) {
    reader_waiting_ = true;
    reader_wants_first_ = first;
    if (observer_ != nullptr) observer_->reader_stops();
    // A pass that waits for more steps must not wait for these any longer.
    if (pass_waiting_) pass_wake_.notify_one();
    reader_wake_.wait(lock, [this] { return stop_ || reader_wakes(); });
    reader_waiting_ = false;
  }
  if (stop_) return nullptr;
  Step* step = free.pop_front();
  step->size = 0;
  step->starts_file = false;
  step->ends_file = false;
  step->error.reset();
  step->ends_walk = false;
  step->walk_exception = nullptr;
  step->look_exception = nullptr;
  return step;
}

bool ReadAhead::hand_over(Step& step, std::uint64_t number) {
  bool wake = false;
  bool go_on = false;
  {
    std::unique_lock lock(mutex_);
    // Whether to look is decided under the same lock as the handing over:
    // lend_look() then either finds this step queued or leaves it here.
    if (look_ != nullptr && look_file_ == number && step.size > 0) {
      PieceLook* look = look_;
      in_look_ = true;
      lock.unlock();
      const bool threw = !look_at(*look, step);
      lock.lock();
      in_look_ = false;
      if (threw) look_ = nullptr;
      look_done_.notify_all();
    }
    queue_.push_back(&step);
    if (!step.first) ++queued_later_;
    if (step.ends_walk) walk_end_queued_ = true;
    wake = pass_waiting_ && pass_wakes();
    go_on = !stop_ && file_left_ < number;
  }
  if (wake) pass_wake_.notify_one();
  return go_on;
}

bool ReadAhead::stopping() {
  std::lock_guard lock(mutex_);
  return stop_;
}

void ReadAhead::read_walk() {
  std::exception_ptr exception;
  try {
    std::uint64_t number = 0;
    while (std::optional<DirEntry> entry = files_.next()) {
      if (!read_file(*entry, ++number)) return;
    }
  } catch (...) {
    // Only the walk throws here; the pass gets it where the walk would have
    // thrown on its own thread.
    exception = std::current_exception();
  }
  Step* step = take_free(true);
  if (step == nullptr) return;
  step->ends_walk = true;
  step->walk_exception = exception;
  hand_over(*step, 0);
  if (observer_ != nullptr) {
    std::lock_guard lock(mutex_);
    observer_->reader_stops();
  }
}

bool ReadAhead::read_file(const DirEntry& entry, std::uint64_t number) {
  std::unique_ptr<platform::ReadableFile> file;
  std::optional<platform::IoError> error;
  try {
    error = fs_.open_native_for_reading(entry.native_path, &file);
  } catch (const std::bad_alloc&) {
    // As when the pass opens the file itself: that file's error, not the run's.
    error = platform::IoError::out_of_memory();
  }
  bool first = true;
  for (;;) {
    Step* step = take_free(first);
    if (step == nullptr) return false;
    if (first) {
      step->starts_file = true;
      step->name.assign(entry.name);
      step->path.assign(path_text(entry));
      first = false;
    }
    if (error) {
      step->error = error;
      step->ends_file = true;
    }
    while (!step->ends_file && step->size < step->capacity) {
      std::size_t got = 0;
      if (auto read_error =
              file->read_some(step->bytes + step->size, step->capacity - step->size, &got)) {
        step->error = read_error;
        step->ends_file = true;
      } else if (got == 0 || file->read_to_size_at_open()) {
        // A small file then takes one read, not two.
        step->ends_file = true;
      }
      step->size += got;
    }
    const bool last = step->ends_file;
    // Rarely false: only then is it worth asking whether to stop altogether.
    if (!hand_over(*step, number)) return !stopping();
    if (last) return true;
  }
}

}  // namespace converter::formats
