#ifndef CONVERTER_FORMATS_IO_BUFFER_H_
#define CONVERTER_FORMATS_IO_BUFFER_H_

// Memory that file bytes are read into and written from. It starts on a page
// boundary: the kernel copies every read into it, and on this product's x86
// processors that copy runs at a fraction of its speed when its destination
// starts off a cache line. A large block from malloc starts 16 bytes past a
// page, which cost 0.3 s more system time per GiB read than an aligned one
// (1 GiB in 256 KiB reads: 0.72 against 0.40 s).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace converter::formats {

inline constexpr std::size_t kIoBufferAlignment = 4096;

class IoBuffer {
 public:
  IoBuffer() = default;
  /// `size` bytes, uninitialised (pages are backed as they are first
  /// written), starting on a page boundary, or on a multiple of `alignment`
  /// (a power of two). Throws std::bad_alloc. (Aligned operator new would
  /// import _aligned_malloc, which is not among the functions known to exist
  /// on Windows 7.)
  explicit IoBuffer(std::size_t size, std::size_t alignment = kIoBufferAlignment)
      : storage_(std::make_unique_for_overwrite<char[]>(size + alignment - 1)) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
    bytes_ = storage_.get() + (alignment - address % alignment) % alignment;
  }
  IoBuffer(IoBuffer&& other) noexcept
      : storage_(std::move(other.storage_)), bytes_(std::exchange(other.bytes_, nullptr)) {}
  IoBuffer& operator=(IoBuffer&& other) noexcept {
    storage_ = std::move(other.storage_);
    bytes_ = std::exchange(other.bytes_, nullptr);
    return *this;
  }

  char* get() const { return bytes_; }
  explicit operator bool() const { return bytes_ != nullptr; }

 private:
  std::unique_ptr<char[]> storage_;
  char* bytes_ = nullptr;
};

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_IO_BUFFER_H_
