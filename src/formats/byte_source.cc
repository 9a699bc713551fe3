#include "formats/byte_source.h"

namespace converter::formats {

FileByteSource::FileByteSource(platform::FileSystem& fs, const std::filesystem::path& path,
                               std::size_t step)
    : FileByteSource(fs, path.native(), step) {}

FileByteSource::FileByteSource(platform::FileSystem& fs, const platform::NativeName& path,
                               std::size_t step)
    : step_(step) {
  open_error_ = fs.open_native_for_reading(path, &file_);
}

std::optional<platform::IoError> FileByteSource::next(std::string_view* piece) {
  *piece = {};
  if (open_error_) return open_error_;
  if (read_to_end_) return std::nullopt;
  // Taken at the first read, so that a file that cannot be opened costs no buffer.
  if (!buffer_) buffer_ = IoBuffer(step_);
  std::size_t got = 0;
  if (auto error = file_->read_some(buffer_.get(), step_, &got)) return error;
  *piece = {buffer_.get(), got};
  // The file's size is reached: the end is known without another read.
  read_to_end_ = file_->read_to_size_at_open();
  return std::nullopt;
}

}  // namespace converter::formats
