#ifndef CONVERTER_FORMATS_BYTE_SOURCE_H_
#define CONVERTER_FORMATS_BYTE_SOURCE_H_

// One input file's bytes as a format reads them: a piece at a time, in order,
// each piece a view that stays valid until the next one is asked for. The
// reading pass hands a format its files this way, so the format never opens
// or reads a file itself.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "formats/io_buffer.h"
#include "platform/file_system.h"
#include "platform/io_error.h"

namespace converter::formats {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  /// The next piece of the file: empty only at its end. An error (the file
  /// could not be opened or read) ends the file; what came before it stands.
  [[nodiscard]] virtual std::optional<platform::IoError> next(std::string_view* piece) = 0;
};

/// The bytes of a file read on the caller's thread, in steps of up to
/// `step` bytes into a buffer of its own.
class FileByteSource final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultStep = std::size_t{1} << 20;

  /// Opens `path` on `fs`; an error to open it comes back from the first next().
  FileByteSource(platform::FileSystem& fs, const std::filesystem::path& path,
                 std::size_t step = kDefaultStep);

  std::optional<platform::IoError> next(std::string_view* piece) override;

 private:
  std::unique_ptr<platform::ReadableFile> file_;
  std::optional<platform::IoError> open_error_;
  IoBuffer buffer_;
  std::size_t step_;
};

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_BYTE_SOURCE_H_
