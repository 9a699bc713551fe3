#ifndef CONVERTER_LOGGING_BUFFERED_FILE_H_
#define CONVERTER_LOGGING_BUFFERED_FILE_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/io_error.h"

namespace converter::logging {

/// An open log file behind a fixed buffer, so that a line does not cost a file
/// write of its own. Lines enter the buffer whole and reach the file in the
/// order they were added. Not thread-safe; the owner serialises access.
class BufferedFile {
 public:
  static constexpr std::size_t kCapacity = 8192;

  explicit BufferedFile(std::unique_ptr<platform::WritableFile> file);
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  /// Adds one line. When it does not fit into the free space, the buffer is
  /// written out first; a line of kCapacity bytes or more then goes to the file
  /// directly, a shorter one stays in the buffer. Bytes whose write failed are
  /// dropped, so a failing file never holds back later lines.
  [[nodiscard]] std::optional<platform::IoError> write_line(std::string_view line);

  /// Writes the buffer's contents to the file and empties the buffer.
  [[nodiscard]] std::optional<platform::IoError> flush();

  std::size_t buffered() const { return buffer_.size(); }

 private:
  std::unique_ptr<platform::WritableFile> file_;
  std::string buffer_;
};

}  // namespace converter::logging

#endif  // CONVERTER_LOGGING_BUFFERED_FILE_H_
