/*
 * Gathers stdout bytes under a mutex while hold_ is set, and otherwise passes them straight on.
 * Held bytes go out before stderr output or a flush, so they keep their place ahead of it.
 */
#include "logging/console_buffer.h"

namespace converter::logging {

void ConsoleBuffer::write_stdout(std::string_view bytes) {
  if (!hold_) {
    console_.write_stdout(bytes);
    return;
  }
  std::lock_guard lock(mutex_);
  if (held_.size() + bytes.size() > kCapacity) write_held();
  // For bytes this large held_ is already empty, so order is kept.
  if (bytes.size() >= kCapacity) {
    console_.write_stdout(bytes);
    return;
  }
  // Taken in full at the first write, so that it never grows in steps.
  if (held_.capacity() < kCapacity) held_.reserve(kCapacity);
  held_.append(bytes);
}

void ConsoleBuffer::write_stderr(std::string_view bytes) {
  if (hold_) {
    std::lock_guard lock(mutex_);
    write_held();
  }
  console_.write_stderr(bytes);
}

void ConsoleBuffer::flush_stdout() {
  if (hold_) {
    std::lock_guard lock(mutex_);
    write_held();
  }
  console_.flush_stdout();
}

// The caller must hold mutex_.
void ConsoleBuffer::write_held() {
  if (held_.empty()) return;
  console_.write_stdout(held_);
  held_.clear();
}

}  // namespace converter::logging
