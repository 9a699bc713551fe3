// The second baseline of the bench: every input file read into memory and
// written out again to one output file, on two threads, one reading ahead of
// the other. Any program that looks at its input's bytes does at least this;
// `cat` does less, as it copies inside the kernel.
//
//   copy_through_memory <list> <output>
//
// <list> holds the input paths, each ended by a NUL byte (relative paths are
// taken from the working directory). Exits 1 with a message on any error.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Steps of 256 KiB in page-aligned buffers: the kernel copies into a
// destination off a cache line at a fraction of its speed, and steps beyond
// the L2 cache cost more than they save in calls.
constexpr std::size_t kStep = std::size_t{256} << 10;
constexpr std::size_t kBuffers = 8;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "copy_through_memory: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

struct Buffer {
  char* bytes = nullptr;
  std::size_t size = 0;
};

/// Buffers handed from the reader to the writer in order; size 0 ends.
class Ring {
 public:
  Ring() {
    for (Buffer& buffer : buffers_) {
      void* memory = nullptr;
      if (posix_memalign(&memory, 4096, kStep) != 0) fail("memory");
      buffer.bytes = static_cast<char*>(memory);
    }
  }
  ~Ring() {
    for (Buffer& buffer : buffers_) std::free(buffer.bytes);
  }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  /// The next buffer to fill, once the writer has given it back.
  Buffer& to_fill() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return filled_ - written_ < kBuffers; });
    return buffers_[filled_ % kBuffers];
  }
  void filled() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++filled_;
    changed_.notify_all();
  }
  /// The next filled buffer.
  Buffer& to_write() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return written_ < filled_; });
    return buffers_[written_ % kBuffers];
  }
  void written() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++written_;
    changed_.notify_all();
  }

 private:
  Buffer buffers_[kBuffers];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;
  std::size_t written_ = 0;
};

void read_all(const std::vector<std::string>& paths, Ring& ring) {
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path);
    for (;;) {
      Buffer& buffer = ring.to_fill();
      const ssize_t got = ::read(fd, buffer.bytes, kStep);
      if (got < 0) fail(path);
      if (got == 0) break;
      buffer.size = static_cast<std::size_t>(got);
      ring.filled();
    }
    ::close(fd);
  }
  ring.to_fill().size = 0;
  ring.filled();
}

void write_all(int out, const std::string& name, Ring& ring) {
  for (;;) {
    const Buffer& buffer = ring.to_write();
    if (buffer.size == 0) return;
    for (std::size_t done = 0; done < buffer.size;) {
      const ssize_t put = ::write(out, buffer.bytes + done, buffer.size - done);
      if (put < 0) fail(name);
      done += static_cast<std::size_t>(put);
    }
    ring.written();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy_through_memory <list of NUL-ended paths> <output>\n");
    return 2;
  }
  std::ifstream list(argv[1], std::ios::binary);
  if (!list) fail(argv[1]);
  const std::string all((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  std::vector<std::string> paths;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    if (end == std::string::npos) break;
    paths.emplace_back(all, at, end - at);
    at = end + 1;
  }
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) fail(argv[2]);
  Ring ring;
  std::thread reader([&] { read_all(paths, ring); });
  write_all(out, argv[2], ring);
  reader.join();
  if (::close(out) != 0) fail(argv[2]);
  return 0;
}
