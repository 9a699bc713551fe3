#include "formats/read_ahead.h"

#include <new>
#include <system_error>
#include <utility>

namespace converter::formats {

/// The bytes of the pass's current file, as the producer read them into slots.
class ReadAhead::SlotSource final : public ByteSource {
 public:
  explicit SlotSource(ReadAhead& ahead) : ahead_(ahead) {}
  std::optional<platform::IoError> next(std::string_view* piece) override {
    return ahead_.read_piece(piece);
  }

 private:
  ReadAhead& ahead_;
};

ReadAhead::ReadAhead(platform::FileSystem& fs, CandidateFiles files, Limits limits)
    : fs_(fs), files_(std::move(files)), limits_(limits) {
  if (!limits_.thread) return;
  // Taken now, on the pass's thread, so that a lack of memory shows where it
  // would without reading ahead; pages are touched only as steps fill them.
  ring_.resize(limits_.slots < 2 ? 2 : limits_.slots);
  for (Slot& slot : ring_) slot.bytes = std::make_unique_for_overwrite<char[]>(limits_.step);
  source_ = std::make_unique<SlotSource>(*this);
  try {
    thread_ = std::thread(&ReadAhead::produce, this);
  } catch (const std::system_error&) {
    // A system that starts no more threads still gets its run, one file at a time.
    limits_.thread = false;
    ring_.clear();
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
    source_ = std::make_unique<FileByteSource>(fs_, entry_->path, limits_.step);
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
        if (slot.size > 0) {
          *piece = {slot.bytes.get(), slot.size};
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

ReadAhead::Slot& ReadAhead::take() {
  std::unique_lock lock(mutex_);
  if (filled_ == 0) {
    // Woken once a quarter of the ring is filled, or the walk has ended: one
    // wake-up for many small files instead of one for each.
    consumer_waiting_ = true;
    consumer_wake_.wait(lock, [this] { return filled_ >= wake_consumer_at() || produced_all_; });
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
    head_ = (head_ + 1) % ring_.size();
    --filled_;
    holding_ = false;
    // The producer, once it found the ring full, goes on when half of it is
    // free again: one wake-up for many files instead of one for each.
    wake = producer_waiting_ && filled_ <= ring_.size() / 2;
  }
  if (wake) producer_wake_.notify_one();
}

ReadAhead::Slot* ReadAhead::acquire() {
  std::unique_lock lock(mutex_);
  if (filled_ == ring_.size()) {
    producer_waiting_ = true;
    producer_wake_.wait(lock, [this] { return stop_ || filled_ <= ring_.size() / 2; });
    producer_waiting_ = false;
  }
  if (stop_) return nullptr;
  Slot* slot = &ring_[(head_ + filled_) % ring_.size()];
  slot->size = 0;
  slot->start = false;
  slot->last = false;
  slot->error.reset();
  slot->walk_ended = false;
  slot->exception = nullptr;
  return slot;
}

bool ReadAhead::publish(std::uint64_t number, bool walk_ended) {
  bool wake = false;
  bool go_on = false;
  {
    std::lock_guard lock(mutex_);
    ++filled_;
    if (walk_ended) produced_all_ = true;
    wake = consumer_waiting_ && (filled_ >= wake_consumer_at() || produced_all_);
    go_on = !stop_ && dropped_ < number;
  }
  if (wake) consumer_wake_.notify_one();
  return go_on;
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
  Slot* slot = acquire();
  if (slot == nullptr) return;
  slot->walk_ended = true;
  slot->exception = exception;
  publish(0, true);
}

bool ReadAhead::produce_file(const DirEntry& entry, std::uint64_t number) {
  std::unique_ptr<platform::ReadableFile> file;
  std::optional<platform::IoError> error;
  try {
    error = fs_.open_for_reading(entry.path, &file);
  } catch (const std::bad_alloc&) {
    // As when the pass opens the file itself: that file's error, not the run's.
    error = platform::IoError::out_of_memory();
  }
  bool first = true;
  for (;;) {
    Slot* slot = acquire();
    if (slot == nullptr) return false;
    if (first) {
      slot->start = true;
      slot->name.assign(entry.name);
      first = false;
    }
    if (error) {
      slot->error = error;
      slot->last = true;
    }
    while (!slot->last && slot->size < limits_.step) {
      std::size_t got = 0;
      if (auto read_error =
              file->read_some(slot->bytes.get() + slot->size, limits_.step - slot->size, &got)) {
        slot->error = read_error;
        slot->last = true;
      } else if (got == 0) {
        slot->last = true;
      }
      slot->size += got;
    }
    const bool last = slot->last;
    if (!publish(number, false) || last) return !stopping();
  }
}

}  // namespace converter::formats
