#include "formats/read_ahead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace converter::formats {

ReadAhead::ReadAhead(platform::FileSystem& fs, CandidateFiles&& files, const Limits& limits,
                     Observer* observer)
    : fs_(fs),
      files_(std::move(files)),
      limits_(limits),
      observer_(observer),
      // Taken now, on the pass's thread, so that a lack of memory shows where
      // it would without reading ahead.
      slots_(std::max<std::size_t>(limits.slots, 2)),
      memory_(limits.memory, limits.step) {
  limits_.step = std::max<std::size_t>(limits_.step, 1);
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
  if (!last_slot_taken_) {
    // The pass is done with a file it did not read to the end: the reading
    // thread stops reading it, and what it read already is dropped here.
    std::lock_guard lock(mutex_);
    file_left_ = current_;
  }
  for (;;) {
    if (holds_head_) give_back();
    Slot& slot = take_filled();
    if (slot.ends_walk) {
      walk_ended_ = true;
      if (slot.walk_exception) std::rethrow_exception(slot.walk_exception);
      return std::nullopt;
    }
    if (slot.starts_file) {
      ++current_;
      last_slot_taken_ = slot.ends_file;
      // Copied: the slot goes back to the reading thread while the pass still
      // uses the name and path.
      name_.assign(slot.name);
      path_.assign(slot.path);
      return std::string_view(name_);
    }
  }
}

std::optional<platform::IoError> ReadAhead::read_piece(std::string_view* piece) {
  *piece = {};
  for (;;) {
    if (holds_head_) {
      // The reading thread leaves a slot alone while the pass holds it.
      const Slot& slot = slots_[head_];
      if (!head_bytes_given_) {
        head_bytes_given_ = true;
        if (slot.look_exception) std::rethrow_exception(slot.look_exception);
        if (slot.size > 0) {
          *piece = {slot.bytes, slot.size};
          return std::nullopt;
        }
      }
      if (slot.error) return slot.error;
      if (slot.ends_file || slot.ends_walk) return std::nullopt;
      give_back();
    }
    const Slot& slot = take_filled();
    if (slot.ends_file) last_slot_taken_ = true;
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

bool ReadAhead::lend_look(PieceLook* look) {
  std::unique_lock lock(mutex_);
  if (look == nullptr) {
    look_ = nullptr;
    if (in_look_ && observer_ != nullptr) observer_->pass_waits_for_look();
    look_done_.wait(lock, [this] { return !in_look_; });
    return true;
  }
  // The file's slots that wait already are looked at here, the later ones by
  // the reading thread before it hands them over. The lock keeps it from
  // handing one over in between, so that the look gets every piece once and
  // in order. (At most the bytes ahead: a short hold.)
  bool threw = false;
  if (!last_slot_taken_) {
    for (std::size_t i = holds_head_ ? 1 : 0; i < filled_ && !threw; ++i) {
      Slot& slot = slots_[(head_ + i) % slots_.size()];
      threw = !look_at(*look, slot);
      if (slot.ends_file) break;
    }
  }
  // After a throw the pass stops at that slot: no piece after it is looked at.
  look_ = threw ? nullptr : look;
  look_file_ = current_;
  return true;
}

ReadAhead::Slot& ReadAhead::take_filled() {
  std::unique_lock lock(mutex_);
  if (filled_ == 0) {
    // Not woken for each slot: one wake-up serves many small files.
    pass_waiting_ = true;
    pass_wake_.wait(lock, [this] { return pass_wakes(); });
    pass_waiting_ = false;
  }
  holds_head_ = true;
  head_bytes_given_ = false;
  return slots_[head_];
}

void ReadAhead::give_back() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    const Slot& slot = slots_[head_];
    if (!slot.starts_file) later_bytes_ -= slot.size;
    memory_.give_back(slot.held);
    head_ = (head_ + 1) % slots_.size();
    --filled_;
    holds_head_ = false;
    wake = reader_waiting_ && reader_wakes();
    if (wake) {
      reader_waiting_ = false;
      if (observer_ != nullptr) observer_->reader_goes_on();
    }
  }
  if (wake) reader_wake_.notify_one();
}

bool ReadAhead::pass_wakes() const {
  if (filled_ == 0) return false;
  // Eight small files, a quarter of the bytes ahead of a large one, or all
  // there will be; and at once when the reading thread waits. Woken for
  // every step, the pass waited some 1,000 times a run of 20,000 small files
  // (65-80 ms in all).
  const std::size_t slots = std::min<std::size_t>(slots_.size() / 4, 8);
  return filled_ >= slots || later_bytes_ >= limits_.bytes_ahead / 4 || walk_end_handed_over_ ||
         reader_waiting_;
}

bool ReadAhead::room_for_step(bool first) const {
  if (filled_ == slots_.size()) return false;
  std::size_t skipped = 0;
  return memory_.room(&skipped) != nullptr && (first || later_bytes_ < limits_.bytes_ahead);
}

bool ReadAhead::reader_wakes() const {
  // Once half of the slots and of the memory (or the bytes ahead) are free
  // again: one wake-up for many files instead of one for each.
  if (!room_for_step(reader_wants_first_)) return false;
  return filled_ <= slots_.size() / 2 && memory_.held() <= memory_.size() / 2 &&
         later_bytes_ <= limits_.bytes_ahead / 2;
}

ReadAhead::Slot* ReadAhead::take_free(bool first) {
  std::unique_lock lock(mutex_);
  if (!room_for_step(first)) {
    reader_waiting_ = true;
    reader_wants_first_ = first;
    if (observer_ != nullptr) observer_->reader_stops();
    // A pass that waits for more steps must not wait for these any longer.
    if (pass_waiting_) pass_wake_.notify_one();
    reader_wake_.wait(lock, [this] { return stop_ || reader_wakes(); });
    reader_waiting_ = false;
  }
  if (stop_) return nullptr;
  Slot* slot = &slots_[(head_ + filled_) % slots_.size()];
  std::size_t skipped = 0;
  slot->bytes = memory_.room(&skipped);
  // Held from here on, with the step's own bytes, once handed over.
  slot->held = skipped;
  slot->size = 0;
  slot->starts_file = false;
  slot->ends_file = false;
  slot->error.reset();
  slot->ends_walk = false;
  slot->walk_exception = nullptr;
  slot->look_exception = nullptr;
  return slot;
}

bool ReadAhead::hand_over(Slot& slot, std::uint64_t number) {
  bool wake = false;
  bool go_on = false;
  {
    std::unique_lock lock(mutex_);
    // Whether to look is decided under the same lock as the handing over:
    // lend_look() then either finds this slot handed over or leaves it here.
    if (look_ != nullptr && look_file_ == number && slot.size > 0) {
      PieceLook* look = look_;
      in_look_ = true;
      lock.unlock();
      const bool threw = !look_at(*look, slot);
      lock.lock();
      in_look_ = false;
      if (threw) look_ = nullptr;
      look_done_.notify_all();
    }
    // The slot holds its bytes, and those it skipped, until the pass gives it back.
    slot.held = memory_.hold(slot.bytes, slot.held, slot.size);
    if (!slot.starts_file) later_bytes_ += slot.size;
    ++filled_;
    if (slot.ends_walk) walk_end_handed_over_ = true;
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
  Slot* slot = take_free(false);
  if (slot == nullptr) return;
  slot->ends_walk = true;
  slot->walk_exception = exception;
  hand_over(*slot, 0);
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
    Slot* slot = take_free(first);
    if (slot == nullptr) return false;
    if (first) {
      slot->starts_file = true;
      slot->name.assign(entry.name);
      slot->path.assign(path_text(entry));
      first = false;
    }
    if (error) {
      slot->error = error;
      slot->ends_file = true;
    }
    while (!slot->ends_file && slot->size < limits_.step) {
      std::size_t got = 0;
      if (auto read_error =
              file->read_some(slot->bytes + slot->size, limits_.step - slot->size, &got)) {
        slot->error = read_error;
        slot->ends_file = true;
      } else if (got == 0 || file->read_to_size_at_open()) {
        // A small file then takes one read, not two.
        slot->ends_file = true;
      }
      slot->size += got;
    }
    const bool last = slot->ends_file;
    // Rarely false: only then is it worth asking whether to stop altogether.
    if (!hand_over(*slot, number)) return !stopping();
    if (last) return true;
  }
}

}  // namespace converter::formats
