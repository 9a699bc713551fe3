#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/file_system_posix.h"

namespace converter::platform {
namespace {

// Paths longer than this are resolved piecewise: a tree may be nested deeper than
// PATH_MAX allows in one system call. Kept well below PATH_MAX (4096 on Linux).
constexpr std::size_t kMaxPathPerCall = 3000;

// A write hands the system at most this much at once. Measured on Linux with
// ext4: writing summary files of 512 MiB in 128 KiB steps takes about half the
// time of 1 MiB or larger steps and varies far less.
constexpr std::size_t kMaxWriteBatch = std::size_t{128} << 10;

// Intermediate directories are only passed through, never listed.
#if defined(O_PATH)
constexpr int kDirectoryAnchorFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kDirectoryAnchorFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryAnchorFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

/// Owns one file descriptor; closes it, ignoring errors, when destroyed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(-1); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    // close() is not retried after EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

int open_retrying(int dir_fd, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir_fd, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

/// A path split into a directory descriptor and a rest short enough for one
/// *at() system call. Short paths stay whole, relative to the working directory.
class AnchoredPath {
 public:
  /// Opens the leading directories of a long path chunk by chunk. On failure
  /// returns the errno of the chunk that could not be opened.
  /// `full` must outlive this object: rest() points into it.
  std::optional<IoError> resolve(std::string&& full) = delete;
  [[nodiscard]] std::optional<IoError> resolve(const std::string& full) {
    std::size_t pos = 0;
    while (full.size() - pos > kMaxPathPerCall) {
      // Cut at the last separator that keeps the chunk within the limit.
      const std::size_t cut = full.rfind('/', pos + kMaxPathPerCall);
      if (cut == std::string::npos || cut < pos) return IoError::from_os(ENAMETOOLONG);
      const std::string chunk = full.substr(pos, cut - pos + 1);
      const int fd = open_retrying(dir_fd(), chunk.c_str(), kDirectoryAnchorFlags);
      if (fd < 0) return IoError::from_os(errno);
      dir_.reset(fd);
      pos = cut + 1;
    }
    // A trailing separator right at a cut leaves the last opened directory itself.
    rest_ = pos == full.size() && pos > 0 ? "." : full.c_str() + pos;
    return std::nullopt;
  }

  int dir_fd() const { return dir_.get() >= 0 ? dir_.get() : AT_FDCWD; }
  const char* rest() const { return rest_; }

 private:
  UniqueFd dir_;
  const char* rest_ = nullptr;
};

// Reading never follows a final link (an entry swapped for one after it was
// listed) and never waits: a FIFO's open would block until a writer comes.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// A file the program creates or truncates is never reached through a link.
constexpr int kWriteFlags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// Tries for a temporary name that is not taken yet; each try draws a new one.
constexpr int kTemporaryNameTries = 100;

// Rounds of removing what stands in the way of a new log file: another process
// could plant a new link each time; after this many the open's error counts.
constexpr int kReplaceTries = 4;

EntryType type_from_mode(mode_t mode) {
  if (S_ISLNK(mode)) return EntryType::kLink;
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  if (S_ISREG(mode)) return EntryType::kRegularFile;
  return EntryType::kOther;
}

/// The directory listings that are open, by the path they were opened with. A
/// name directly inside one of them is opened relative to the listing's
/// descriptor: the system then looks up one name instead of walking the whole
/// path again, which in a deep tree costs more than everything else together.
class OpenListings {
 public:
  void add(std::string path, int fd) {
    std::lock_guard lock(mutex_);
    open_.emplace_back(std::move(path), fd);
  }

  void remove(int fd) {
    std::lock_guard lock(mutex_);
    std::erase_if(open_, [fd](const auto& listing) { return listing.second == fd; });
  }

  /// Opens `path` with `flags` inside the open listing of its directory and
  /// returns the descriptor, or -1 with *error_number set. Returns false, doing
  /// nothing, when no listing of that directory is open.
  bool open_inside(const std::string& path, int flags, int* fd, int* error_number) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return false;
    const std::string_view directory(path.data(), slash);
    // Held while opening, so that the listing cannot be closed meanwhile.
    std::lock_guard lock(mutex_);
    // The walker asks about the listing it opened last, at the back.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      if (it->first == directory) {
        *fd = open_retrying(it->second, path.c_str() + slash + 1, flags);
        *error_number = errno;
        return true;
      }
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, int>> open_;
};

/// Opens `path` with `flags`: inside an open listing of its directory where
/// there is one, by the whole path otherwise. Returns the descriptor, or the
/// error of the failed lookup or open.
std::optional<IoError> open_path(OpenListings& listings, const std::string& path, int flags,
                                 UniqueFd* fd) {
  int raw = -1;
  int error_number = 0;
  if (!listings.open_inside(path, flags, &raw, &error_number)) {
    AnchoredPath at;
    if (auto error = at.resolve(path)) return error;
    raw = open_retrying(at.dir_fd(), at.rest(), flags);
    error_number = errno;
  }
  if (raw < 0) return IoError::from_os(error_number);
  fd->reset(raw);
  return std::nullopt;
}

class PosixDirectoryListing final : public DirectoryListing {
 public:
  PosixDirectoryListing(DIR* dir, OpenListings* listings, std::string path)
      : dir_(dir), listings_(listings) {
    listings_->add(std::move(path), ::dirfd(dir_));
  }
  ~PosixDirectoryListing() override {
    listings_->remove(::dirfd(dir_));
    ::closedir(dir_);
  }
  PosixDirectoryListing(const PosixDirectoryListing&) = delete;
  PosixDirectoryListing& operator=(const PosixDirectoryListing&) = delete;

  // A failed readdir is reported every time it fails; the caller decides how often
  // to ask again, so a listing that keeps failing never loops here.
  Next next(ListedEntry* entry, IoError* error) override {
    for (;;) {
      errno = 0;
      const dirent* found = ::readdir(dir_);
      if (found == nullptr) {
        if (errno == 0) return Next::kEnd;
        *error = IoError::from_os(errno);
        return Next::kError;
      }
      const char* name = found->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;

      EntryType type;
      switch (found->d_type) {
        case DT_LNK:
          type = EntryType::kLink;
          break;
        case DT_DIR:
          type = EntryType::kDirectory;
          break;
        case DT_REG:
          type = EntryType::kRegularFile;
          break;
        case DT_UNKNOWN: {
          // Some file systems leave the type out of the listing; ask for the entry itself.
          struct stat info;
          if (::fstatat(::dirfd(dir_), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            *error = IoError::from_os(errno);
            return Next::kError;
          }
          type = type_from_mode(info.st_mode);
          break;
        }
        default:
          type = EntryType::kOther;
          break;
      }
      entry->name.assign(name);
      entry->type = type;
      return Next::kEntry;
    }
  }

 private:
  DIR* dir_;
  OpenListings* listings_;
};

/// Writes every byte of every piece to `fd`, in order, continuing after
/// partial writes, without joining the pieces in memory.
std::optional<IoError> write_pieces(int fd, std::span<const std::string_view> pieces) {
  std::vector<iovec> pending;
  pending.reserve(pieces.size());
  for (std::string_view piece : pieces) {
    if (!piece.empty()) {
      pending.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
    }
  }

  constexpr std::size_t kMaxBatch = IOV_MAX;
  std::vector<iovec> batch;
  batch.reserve(std::min(pending.size(), kMaxBatch));
  std::size_t first = 0;
  while (first < pending.size()) {
    // One writev takes at most IOV_MAX pieces and kMaxWriteBatch bytes.
    batch.clear();
    std::size_t batch_bytes = 0;
    for (std::size_t i = first;
         i < pending.size() && batch.size() < kMaxBatch && batch_bytes < kMaxWriteBatch; ++i) {
      iovec part = pending[i];
      part.iov_len = std::min(part.iov_len, kMaxWriteBatch - batch_bytes);
      batch.push_back(part);
      batch_bytes += part.iov_len;
    }

    const ssize_t written = ::writev(fd, batch.data(), static_cast<int>(batch.size()));
    if (written < 0) {
      if (errno == EINTR) continue;
      return IoError::from_os(errno);
    }
    if (written == 0) return IoError::write_zero();

    auto left = static_cast<std::size_t>(written);
    while (left > 0) {
      iovec& current = pending[first];
      if (left >= current.iov_len) {
        left -= current.iov_len;
        ++first;
      } else {
        current.iov_base = static_cast<char*>(current.iov_base) + left;
        current.iov_len -= left;
        left = 0;
      }
    }
  }
  return std::nullopt;
}

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(UniqueFd fd) : fd_(std::move(fd)) {}

  std::optional<IoError> close() override {
    if (fd_.get() < 0) return std::nullopt;
    // Not retried after EINTR: on Linux the descriptor is gone either way.
    if (::close(fd_.release()) != 0 && errno != EINTR) return IoError::from_os(errno);
    return std::nullopt;
  }

  std::optional<IoError> write_all(std::span<const std::string_view> pieces) override {
    return write_pieces(fd_.get(), pieces);
  }

 private:
  UniqueFd fd_;
};

// One read or write hands the system at most this much, well within ssize_t.
constexpr std::size_t kMaxIoChunk = std::size_t{1} << 30;

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(UniqueFd fd, std::uint64_t size_at_open)
      : fd_(std::move(fd)), size_at_open_(size_at_open) {}

  std::optional<IoError> read_some(char* buffer, std::size_t size, std::size_t* got) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, std::min(size, kMaxIoChunk));
      if (n < 0) {
        if (errno == EINTR) continue;
        return IoError::from_os(errno);
      }
      *got = static_cast<std::size_t>(n);
      offset_ += *got;
      return std::nullopt;
    }
  }

  bool read_to_size_at_open() const override { return offset_ == size_at_open_; }

 private:
  UniqueFd fd_;
  std::uint64_t size_at_open_;
  std::uint64_t offset_ = 0;
};

/// Six letters or digits that differ between calls and processes.
std::string random_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x =
      (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
  // splitmix64's finalizer spreads every input bit over the output.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kAlphabet[x % kAlphabet.size()];
    x /= kAlphabet.size();
  }
  return suffix;
}

/// Whether a file opened for writing is a file of its own: a regular file that
/// no other name shares.
bool is_sole_regular_file(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink <= 1;
}

/// A name for a spool file in the working directory: never taken for an
/// input, since inputs end in ".csv" or ".txt" and never begin with the
/// prefix the caller hands over.
std::string spool_name(std::string_view prefix) {
  return std::string(prefix) + "." + random_suffix() + ".tmp";
}

class PosixSpoolFile final : public SpoolFile {
 public:
  /// `name` is empty for an unnamed file (O_TMPFILE); `prefix` begins the
  /// name such a file takes for a moment when it is published.
  PosixSpoolFile(UniqueFd fd, std::string name, std::string_view prefix)
      : fd_(std::move(fd)), name_(std::move(name)), prefix_(prefix) {}
  PosixSpoolFile(const PosixSpoolFile&) = delete;
  PosixSpoolFile& operator=(const PosixSpoolFile&) = delete;
  ~PosixSpoolFile() override {
    fd_.reset(-1);
    // Nothing more can be done if it cannot be removed.
    if (!name_.empty()) static_cast<void>(::unlinkat(AT_FDCWD, name_.c_str(), 0));
  }

  std::optional<IoError> append(std::span<const std::string_view> pieces) override {
    return write_pieces(fd_.get(), pieces);
  }

  std::optional<IoError> truncate(std::uint64_t size) override {
    const auto length = static_cast<off_t>(size);
    if (::ftruncate(fd_.get(), length) != 0) return IoError::from_os(errno);
    if (::lseek(fd_.get(), length, SEEK_SET) < 0) return IoError::from_os(errno);
    return std::nullopt;
  }

  std::optional<IoError> read_at(std::uint64_t offset, char* buffer, std::size_t size,
                                 std::size_t* got) override {
    for (;;) {
      const ssize_t n =
          ::pread(fd_.get(), buffer, std::min(size, kMaxIoChunk), static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return IoError::from_os(errno);
      }
      *got = static_cast<std::size_t>(n);
      return std::nullopt;
    }
  }

  std::optional<IoError> publish(const std::filesystem::path& target) override {
    AnchoredPath to;
    if (auto error = to.resolve(target.native())) return error;
    if (!name_.empty()) {
      // Closed before the rename: some file systems (network shares, quotas)
      // report a failed write only now.
      if (::close(fd_.release()) != 0 && errno != EINTR) return IoError::from_os(errno);
      if (::renameat(AT_FDCWD, name_.c_str(), to.dir_fd(), to.rest()) != 0) {
        return IoError::from_os(errno);
      }
      name_.clear();
      return std::nullopt;
    }
    // An unnamed file gets its name only now: a run killed before leaves
    // nothing behind. linkat through /proc needs no privilege, unlike
    // AT_EMPTY_PATH. Where nothing stands at the target, the file is linked
    // there directly; otherwise under a name of its own for the moment until
    // the rename right after it. The file systems that offer unnamed files
    // report write errors at the write, so the close waits until the file is
    // in place.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    if (::linkat(AT_FDCWD, self.c_str(), to.dir_fd(), to.rest(), AT_SYMLINK_FOLLOW) == 0) {
      fd_.reset(-1);
      return std::nullopt;
    }
    if (errno != EEXIST) return IoError::from_os(errno);
    for (int i = 0;; ++i) {
      std::string candidate = spool_name(prefix_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(candidate);
        break;
      }
      if (errno == EEXIST && i + 1 < kTemporaryNameTries) continue;
      return IoError::from_os(errno);
    }
    if (::renameat(AT_FDCWD, name_.c_str(), to.dir_fd(), to.rest()) != 0) {
      return IoError::from_os(errno);
    }
    name_.clear();
    fd_.reset(-1);
    return std::nullopt;
  }

 private:
  UniqueFd fd_;
  std::string name_;
  std::string prefix_;
};

/// Whether unnamed files can be given a name later: that goes through /proc.
bool can_link_unnamed_files() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(PosixFileSystemOptions options) : options_(options) {}

  std::optional<IoError> entry_type(const std::filesystem::path& path, EntryType* type) override {
    AnchoredPath at;
    if (auto error = at.resolve(path.native())) return error;
    struct stat info;
    if (::fstatat(at.dir_fd(), at.rest(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return IoError::from_os(errno);
    }
    *type = type_from_mode(info.st_mode);
    return std::nullopt;
  }

  std::optional<IoError> open_directory(const std::filesystem::path& path,
                                        std::unique_ptr<DirectoryListing>* listing) override {
    return open_listing(path.native(), O_NOFOLLOW, listing);
  }

  std::optional<IoError> open_start_directory(const std::filesystem::path& path,
                                              std::unique_ptr<DirectoryListing>* listing) override {
    return open_listing(path.native(), 0, listing);
  }

  std::optional<IoError> open_native_directory(
      const NativeName& path, std::unique_ptr<DirectoryListing>* listing) override {
    return open_listing(path, O_NOFOLLOW, listing);
  }

  std::optional<IoError> open_listing(const std::string& path, int extra_flags,
                                      std::unique_ptr<DirectoryListing>* listing) {
    UniqueFd fd;
    if (auto error =
            open_path(listings_, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags, &fd)) {
      return error;
    }
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return IoError::from_os(errno);
    fd.release();  // now owned by dir
    *listing = std::make_unique<PosixDirectoryListing>(dir, &listings_, path);
    return std::nullopt;
  }

  std::optional<IoError> open_for_reading(const std::filesystem::path& path,
                                          std::unique_ptr<ReadableFile>* file) override {
    return open_native_for_reading(path.native(), file);
  }

  std::optional<IoError> open_native_for_reading(const NativeName& path,
                                                 std::unique_ptr<ReadableFile>* file) override {
    UniqueFd fd;
    if (auto error = open_path(listings_, path, kReadFlags, &fd)) return error;
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) return IoError::from_os(errno);
    if (S_ISDIR(info.st_mode)) return IoError::from_os(EISDIR);
    // A FIFO, socket or device was put in the file's place: never read from it.
    if (!S_ISREG(info.st_mode)) return IoError::from_os(EINVAL);
    *file = std::make_unique<PosixReadableFile>(std::move(fd),
                                                static_cast<std::uint64_t>(info.st_size));
    return std::nullopt;
  }

  std::optional<IoError> create_file(const std::filesystem::path& path,
                                     std::unique_ptr<WritableFile>* file) override {
    AnchoredPath at;
    if (auto error = at.resolve(path.native())) return error;
    for (int round = 0;; ++round) {
      // What is in the way is looked at before anything is opened: opening a
      // device can have effects of its own.
      struct stat info;
      if (::fstatat(at.dir_fd(), at.rest(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(info.st_mode) && !is_sole_regular_file(info)) {
        if (::unlinkat(at.dir_fd(), at.rest(), 0) != 0 && errno != ENOENT) {
          return IoError::from_os(errno);
        }
      }
      // Not truncated on opening: the file is checked first, since another
      // process may have put a hard link to someone's file here meanwhile.
      UniqueFd fd(open_retrying(at.dir_fd(), at.rest(), kWriteFlags | O_CREAT, 0666));
      if (fd.get() < 0) {
        // ELOOP: a link; ENXIO: a FIFO without reader, both planted after the check.
        if ((errno == ELOOP || errno == ENXIO) && round < kReplaceTries) continue;
        return IoError::from_os(errno);
      }
      if (::fstat(fd.get(), &info) != 0) return IoError::from_os(errno);
      if (!is_sole_regular_file(info)) {
        if (round < kReplaceTries) continue;
        return IoError::from_os(EEXIST);
      }
      if (::ftruncate(fd.get(), 0) != 0) return IoError::from_os(errno);
      // Writes to a regular file never return EAGAIN, but clear the flag anyway.
      const int flags = ::fcntl(fd.get(), F_GETFL);
      if (flags >= 0) static_cast<void>(::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK));
      *file = std::make_unique<PosixWritableFile>(std::move(fd));
      return std::nullopt;
    }
  }

  std::optional<IoError> check_replaceable(const std::filesystem::path& path) override {
    AnchoredPath at;
    if (auto error = at.resolve(path.native())) return error;
    struct stat info;
    // Nothing there, or nothing that can be examined: the rename decides.
    if (::fstatat(at.dir_fd(), at.rest(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return IoError::from_os(EISDIR);
    if (S_ISREG(info.st_mode) && ::faccessat(at.dir_fd(), at.rest(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS || errno == EPERM)) {
      return IoError::from_os(errno);
    }
    return std::nullopt;
  }

  bool concurrent_reads() const override { return true; }
  std::size_t max_spool_files() override {
    // Half of what the process may open (the walk holds directory listings,
    // the logger its file), and no more than the system keeps fast.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    const auto half = static_cast<std::size_t>(limit.rlim_cur / 2);
    return half > 16 ? std::min<std::size_t>(half - 16, 1024) : 0;
  }

  std::optional<IoError> create_spool_file(std::string_view name_prefix,
                                           std::unique_ptr<SpoolFile>* file) override {
#if defined(O_TMPFILE)
    if (can_link_unnamed_files()) {
      // Without unnamed files the system is taken to refuse them, as some do.
      UniqueFd fd(options_.unnamed_spool_files
                      ? open_retrying(AT_FDCWD, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666)
                      : -1);
      if (fd.get() >= 0) {
        *file = std::make_unique<PosixSpoolFile>(std::move(fd), std::string(), name_prefix);
        return std::nullopt;
      }
      // Where the file system offers no unnamed files, a named one does.
    }
#endif
    for (int i = 0;; ++i) {
      std::string candidate = spool_name(name_prefix);
      UniqueFd fd(open_retrying(AT_FDCWD, candidate.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (fd.get() < 0) {
        if (errno == EEXIST && i + 1 < kTemporaryNameTries) continue;
        return IoError::from_os(errno);
      }
      *file = std::make_unique<PosixSpoolFile>(std::move(fd), std::move(candidate), name_prefix);
      return std::nullopt;
    }
  }

 private:
  const PosixFileSystemOptions options_;
  OpenListings listings_;
};

}  // namespace

FileSystem& real_file_system() {
  static PosixFileSystem file_system{PosixFileSystemOptions{}};
  return file_system;
}

std::unique_ptr<FileSystem> make_posix_file_system(PosixFileSystemOptions options) {
  return std::make_unique<PosixFileSystem>(options);
}

}  // namespace converter::platform
