#include "platform/file_system.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace converter::platform {
namespace {

// First buffer for a file whose size the system reports as 0 although it may
// have content; it doubles from there.
constexpr std::size_t kUnknownSizeBuffer = 64 * 1024;

constexpr std::size_t kMaxBufferSize = static_cast<std::size_t>(PTRDIFF_MAX);

}  // namespace

std::optional<IoError> FileSystem::read_file(const std::filesystem::path& path,
                                             FileContent* content) {
  std::unique_ptr<ReadableFile> file;
  if (auto error = open_for_reading(path, &file)) return error;

  // The size is a hint only: the file may grow or shrink while it is read.
  std::size_t capacity = kUnknownSizeBuffer;
  if (const std::uint64_t hint = file->size_hint(); hint > 0) {
    if (hint >= kMaxBufferSize) return IoError::file_too_large();
    // One byte more, so that the read that sees the end needs no new buffer.
    capacity = static_cast<std::size_t>(hint) + 1;
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
  if (!buffer) return IoError::out_of_memory();
  std::size_t length = 0;
  for (;;) {
    if (length == capacity) {
      if (capacity == kMaxBufferSize) return IoError::file_too_large();
      const std::size_t grown = capacity > kMaxBufferSize / 2 ? kMaxBufferSize : capacity * 2;
      std::unique_ptr<char[]> larger(new (std::nothrow) char[grown]);
      if (!larger) return IoError::out_of_memory();
      std::memcpy(larger.get(), buffer.get(), length);
      buffer = std::move(larger);
      capacity = grown;
    }
    std::size_t got = 0;
    if (auto error = file->read_some(buffer.get() + length, capacity - length, &got)) return error;
    // A short read is no end: only a read that returns nothing is.
    if (got == 0) break;
    length += got;
  }
  *content = FileContent(std::move(buffer), length);
  return std::nullopt;
}

}  // namespace converter::platform
