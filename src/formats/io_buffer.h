#ifndef CONVERTER_FORMATS_IO_BUFFER_H_
#define CONVERTER_FORMATS_IO_BUFFER_H_

// Memory that file bytes are read into and written from. It starts on a page
// boundary: the kernel copies every read into it, and on this product's x86
// processors that copy runs at a fraction of its speed when its destination
// starts off a cache line. A large block from malloc starts 16 bytes past a
// page, which cost 0.3 s more system time per GiB read than an aligned one
// (1 GiB in 256 KiB reads: 0.72 against 0.40 s).

#include <cstddef>
#include <memory>
#include <new>

namespace converter::formats {

inline constexpr std::size_t kIoBufferAlignment = 4096;

struct IoBufferDelete {
  void operator()(char* bytes) const noexcept {
    ::operator delete[](bytes, std::align_val_t{kIoBufferAlignment});
  }
};

using IoBuffer = std::unique_ptr<char[], IoBufferDelete>;

/// `size` bytes, uninitialised (pages are backed as they are first written),
/// starting on a page boundary. Throws std::bad_alloc.
inline IoBuffer make_io_buffer(std::size_t size) {
  return IoBuffer(new (std::align_val_t{kIoBufferAlignment}) char[size]);
}

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_IO_BUFFER_H_
