/*
 * Gathers log lines in memory and passes them to the file in larger writes; a failed write is
 * reported to the caller, but its bytes are not tried again.
 */
#include "logging/buffered_file.h"

#include <array>
#include <utility>

namespace converter::logging {

BufferedFile::BufferedFile(std::unique_ptr<platform::WritableFile> file) : file_(std::move(file)) {
  buffer_.reserve(kCapacity);
}

std::optional<platform::IoError> BufferedFile::write_line(std::string_view line) {
  std::optional<platform::IoError> error;
  if (line.size() > kCapacity - buffer_.size()) error = flush();
  if (line.size() < kCapacity) {
    buffer_.append(line);
    return error;
  }
  // The buffer is empty by now for a line this long, so the direct write cannot overtake earlier
  // lines.
  const std::array<std::string_view, 1> pieces{line};
  auto direct_error = file_->write_all(pieces);
  return error ? error : direct_error;
}

std::optional<platform::IoError> BufferedFile::flush() {
  if (buffer_.empty()) return std::nullopt;
  const std::array<std::string_view, 1> pieces{buffer_};
  auto error = file_->write_all(pieces);
  buffer_.clear();
  return error;
}

}  // namespace converter::logging
