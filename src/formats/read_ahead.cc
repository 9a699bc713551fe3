#include "formats/read_ahead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "platform/allocator.h"

namespace converter::formats {

namespace {

std::size_t round_up(std::size_t size) {
  return (size + ReadAhead::kStepAlignment - 1) / ReadAhead::kStepAlignment *
         ReadAhead::kStepAlignment;
}

}  // namespace

/// The bytes of the pass's current file, as the producer read them into slots.
class ReadAhead::SlotSource final : public ByteSource {
 public:
  explicit SlotSource(ReadAhead& ahead) : ahead_(ahead) {}
  std::optional<platform::IoError> next(std::string_view* piece) override {
    return ahead_.read_piece(piece);
  }
  bool look_ahead(PieceLook* look) override { return ahead_.look_ahead(look); }

 private:
  ReadAhead& ahead_;
};

ReadAhead::ReadAhead(platform::FileSystem& fs, CandidateFiles files, Limits limits)
    : fs_(fs), files_(std::move(files)), limits_(limits) {
  if (!limits_.thread) return;
  // Taken now, on the pass's thread, so that a lack of memory shows where it
  // would without reading ahead; pages are touched only as steps fill them.
  ring_.resize(limits_.slots < 2 ? 2 : limits_.slots);
  if (limits_.step == 0) limits_.step = 1;
  memory_size_ = std::max(round_up(limits_.memory), 2 * round_up(limits_.step));
  memory_ = IoBuffer(memory_size_, platform::kLargePageSize);
  platform::prefer_large_pages(memory_.get(), memory_size_);
  source_ = std::make_unique<SlotSource>(*this);
  try {
    thread_ = std::thread(&ReadAhead::produce, this);
  } catch (const std::system_error&) {
    // A system that starts no more threads still gets its run, one file at a time.
    limits_.thread = false;
    ring_.clear();
    memory_ = IoBuffer();
    source_.reset();
  }
}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  producer_wake_.notify_one();
  thread_.join();
}

std::optional<std::string_view> ReadAhead::next() {
  if (!limits_.thread) {
    source_.reset();
    entry_ = files_.next();
    if (!entry_) return std::nullopt;
    source_ = std::make_unique<FileByteSource>(fs_, entry_->native_path, limits_.step);
    path_ = path_text(*entry_);
    return entry_->name;
  }
  if (walk_ended_) return std::nullopt;
  if (!current_ended_) {
    // The pass is done with a file it did not read to the end: the producer
    // stops reading it, and what it read already is dropped here.
    std::lock_guard lock(mutex_);
    dropped_ = current_;
  }
  for (;;) {
    if (holding_) release();
    Slot& slot = take();
    if (slot.walk_ended) {
      walk_ended_ = true;
      if (slot.exception) std::rethrow_exception(slot.exception);
      return std::nullopt;
    }
    if (slot.start) {
      ++current_;
      current_ended_ = slot.last;
      // Copied: the slot goes back to the producer while the pass still uses the name.
      name_.assign(slot.name);
      path_.assign(slot.path);
      return std::string_view(name_);
    }
  }
}

std::optional<platform::IoError> ReadAhead::read_piece(std::string_view* piece) {
  *piece = {};
  for (;;) {
    if (holding_) {
      // The producer leaves a slot alone while the pass holds it.
      const Slot& slot = ring_[head_];
      if (!given_) {
        given_ = true;
        if (slot.look_exception) std::rethrow_exception(slot.look_exception);
        if (slot.size > 0) {
          *piece = {slot.bytes, slot.size};
          return std::nullopt;
        }
      }
      if (slot.error) return slot.error;
      if (slot.last) return std::nullopt;
      release();
    }
    const Slot& slot = take();
    if (slot.last) current_ended_ = true;
  }
}

bool ReadAhead::look_at(PieceLook& look, Slot& slot) noexcept {
  if (slot.size == 0) return true;
  try {
    look.look({slot.bytes, slot.size});
  } catch (...) {
    slot.look_exception = std::current_exception();
    return false;
  }
  return true;
}

bool ReadAhead::look_ahead(PieceLook* look) {
  std::unique_lock lock(mutex_);
  if (look == nullptr) {
    look_ = nullptr;
    look_done_.wait(lock, [this] { return !looking_; });
    return true;
  }
  // The file's steps that wait already are looked at here, the later ones by
  // the producer before it publishes them. The lock keeps it from publishing
  // in between, so that the look gets every piece once and in order. (At
  // most the bytes ahead: a short hold.)
  bool threw = false;
  if (!current_ended_) {
    for (std::size_t i = holding_ ? 1 : 0; i < filled_ && !threw; ++i) {
      Slot& slot = ring_[(head_ + i) % ring_.size()];
      threw = !look_at(*look, slot);
      if (slot.last) break;
    }
  }
  // After a throw the pass stops at that slot: no piece after it is looked at.
  look_ = threw ? nullptr : look;
  look_file_ = current_;
  return true;
}

ReadAhead::Slot& ReadAhead::take() {
  std::unique_lock lock(mutex_);
  if (filled_ == 0) {
    // Not woken for each slot: one wake-up serves many small files.
    consumer_waiting_ = true;
    consumer_wake_.wait(lock, [this] { return consumer_may_go_on(); });
    consumer_waiting_ = false;
  }
  holding_ = true;
  given_ = false;
  return ring_[head_];
}

void ReadAhead::release() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    const Slot& slot = ring_[head_];
    if (!slot.start) later_bytes_ -= slot.size;
    memory_held_ -= slot.held;
    head_ = (head_ + 1) % ring_.size();
    --filled_;
    holding_ = false;
    wake = producer_waiting_ && producer_may_go_on();
  }
  if (wake) producer_wake_.notify_one();
}

char* ReadAhead::room(std::size_t* skipped) const {
  *skipped = 0;
  if (memory_held_ == memory_size_) return nullptr;
  const std::size_t step = round_up(limits_.step);
  const std::size_t next = memory_held_ == 0 ? 0 : memory_next_;
  // The oldest held byte; everything from there up to `next` is held.
  const std::size_t oldest = (next + memory_size_ - memory_held_) % memory_size_;
  if (memory_held_ > 0 && oldest >= next) {
    // The held bytes wrap round the end: the room lies between them.
    return oldest - next >= step ? memory_.get() + next : nullptr;
  }
  if (memory_size_ - next >= step) return memory_.get() + next;
  // Too little left at the end: on at the beginning, skipping the rest.
  if (oldest >= step) {
    *skipped = memory_size_ - next;
    return memory_.get();
  }
  return nullptr;
}

bool ReadAhead::producer_can_go_on(bool first) const {
  if (filled_ == ring_.size()) return false;
  std::size_t skipped = 0;
  return room(&skipped) != nullptr && (first || later_bytes_ < limits_.bytes_ahead);
}

ReadAhead::Slot* ReadAhead::acquire(bool first) {
  std::unique_lock lock(mutex_);
  if (!producer_can_go_on(first)) {
    // Once the ring or its memory is full, the producer goes on only when half
    // of it is free again: one wake-up for many files instead of one for each.
    producer_waiting_ = true;
    producer_wants_first_ = first;
    // A pass that waits for more steps must not wait for these any longer.
    if (consumer_waiting_) consumer_wake_.notify_one();
    producer_wake_.wait(lock, [this] { return stop_ || producer_may_go_on(); });
    producer_waiting_ = false;
  }
  if (stop_) return nullptr;
  Slot* slot = &ring_[(head_ + filled_) % ring_.size()];
  std::size_t skipped = 0;
  slot->bytes = room(&skipped);
  slot->held = skipped;
  slot->size = 0;
  slot->start = false;
  slot->last = false;
  slot->error.reset();
  slot->walk_ended = false;
  slot->exception = nullptr;
  slot->look_exception = nullptr;
  return slot;
}

bool ReadAhead::publish(Slot& slot, std::uint64_t number) {
  bool wake = false;
  bool go_on = false;
  {
    std::unique_lock lock(mutex_);
    // Whether to look is decided under the same lock as the publishing:
    // look_ahead() then either finds this slot published or leaves it here.
    if (look_ != nullptr && look_file_ == number && slot.size > 0) {
      PieceLook* look = look_;
      looking_ = true;
      lock.unlock();
      const bool threw = !look_at(*look, slot);
      lock.lock();
      looking_ = false;
      if (threw) look_ = nullptr;
      look_done_.notify_all();
    }
    if (slot.size > 0) {
      // The slot holds its bytes, and those it skipped, until the pass is done with it.
      const std::size_t used = round_up(slot.size);
      slot.held += used;
      memory_next_ = static_cast<std::size_t>(slot.bytes - memory_.get()) + used;
    } else {
      slot.held = 0;
    }
    memory_held_ += slot.held;
    if (!slot.start) later_bytes_ += slot.size;
    ++filled_;
    if (slot.walk_ended) produced_all_ = true;
    wake = consumer_waiting_ && consumer_may_go_on();
    go_on = !stop_ && dropped_ < number;
  }
  if (wake) consumer_wake_.notify_one();
  return go_on;
}

bool ReadAhead::consumer_may_go_on() const {
  if (filled_ == 0) return false;
  // Eight small files, a quarter of the bytes ahead of a large one, or all
  // there will be; and at once when the producer is stuck.
  const std::size_t slots = std::min<std::size_t>(ring_.size() / 4, 8);
  return filled_ >= slots || later_bytes_ >= limits_.bytes_ahead / 4 || produced_all_ ||
         producer_waiting_;
}

bool ReadAhead::producer_may_go_on() const {
  if (!producer_can_go_on(producer_wants_first_)) return false;
  return filled_ <= ring_.size() / 2 && memory_held_ <= memory_size_ / 2 &&
         later_bytes_ <= limits_.bytes_ahead / 2;
}

bool ReadAhead::stopping() {
  std::lock_guard lock(mutex_);
  return stop_;
}

void ReadAhead::produce() {
  std::exception_ptr exception;
  try {
    std::uint64_t number = 0;
    while (std::optional<DirEntry> entry = files_.next()) {
      if (!produce_file(*entry, ++number)) return;
    }
  } catch (...) {
    // Only the walk throws here; the pass gets it where the walk would have
    // thrown on its own thread.
    exception = std::current_exception();
  }
  Slot* slot = acquire(false);
  if (slot == nullptr) return;
  slot->walk_ended = true;
  slot->exception = exception;
  publish(*slot, 0);
}

bool ReadAhead::produce_file(const DirEntry& entry, std::uint64_t number) {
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
    Slot* slot = acquire(first);
    if (slot == nullptr) return false;
    if (first) {
      slot->start = true;
      slot->name.assign(entry.name);
      slot->path.assign(path_text(entry));
      first = false;
    }
    if (error) {
      slot->error = error;
      slot->last = true;
    }
    while (!slot->last && slot->size < limits_.step) {
      std::size_t got = 0;
      if (auto read_error =
              file->read_some(slot->bytes + slot->size, limits_.step - slot->size, &got)) {
        slot->error = read_error;
        slot->last = true;
      } else if (got == 0 || file->read_to_size_at_open()) {
        // A small file then takes one read, not two.
        slot->last = true;
      }
      slot->size += got;
    }
    const bool last = slot->last;
    // Rarely false: only then is it worth asking whether to stop altogether.
    if (!publish(*slot, number)) return !stopping();
    if (last) return true;
  }
}

}  // namespace converter::formats
