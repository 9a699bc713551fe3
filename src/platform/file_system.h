#ifndef CONVERTER_PLATFORM_FILE_SYSTEM_H_
#define CONVERTER_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/content_arena.h"
#include "platform/io_error.h"

namespace converter::platform {

/// A file name as the file system stores it: bytes on POSIX, UTF-16 on Windows.
using NativeName = std::filesystem::path::string_type;

/// kOther is anything that is neither a regular file, a directory nor a link
/// (FIFOs, sockets, devices): never opened by the converter, since opening a
/// FIFO would block.
enum class EntryType { kRegularFile, kDirectory, kLink, kOther };

/// The whole content of one file, owned, never decoded: either a heap buffer
/// or space in a ContentArena, given back when the content is destroyed.
class FileContent {
 public:
  FileContent() = default;
  FileContent(std::unique_ptr<char[]> data, std::size_t size)
      : heap_(std::move(data)), data_(heap_.get()), size_(size) {}
  /// Takes over `size` bytes at `data`, allocated from `arena` with that size.
  /// `lf_count`, when given, is the number of LF bytes in them.
  FileContent(ContentArena* arena, char* data, std::size_t size,
              std::optional<std::uint64_t> lf_count = std::nullopt)
      : arena_(arena), data_(data), size_(size), lf_count_(lf_count) {}
  FileContent(FileContent&& other) noexcept { *this = std::move(other); }
  FileContent& operator=(FileContent&& other) noexcept {
    if (this != &other) {
      reset();
      arena_ = std::exchange(other.arena_, nullptr);
      heap_ = std::move(other.heap_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      lf_count_ = std::exchange(other.lf_count_, std::nullopt);
    }
    return *this;
  }
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;
  ~FileContent() { reset(); }

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  /// The number of LF bytes, when the reader counted them on the way in.
  std::optional<std::uint64_t> lf_count() const { return lf_count_; }

 private:
  void reset() {
    if (arena_ != nullptr) arena_->release(data_, size_);
    arena_ = nullptr;
    heap_.reset();
    data_ = nullptr;
    size_ = 0;
    lf_count_.reset();
  }

  ContentArena* arena_ = nullptr;
  std::unique_ptr<char[]> heap_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::optional<std::uint64_t> lf_count_;
};

/// One entry of a directory listing; "." and ".." never appear.
struct ListedEntry {
  NativeName name;
  /// The type of the entry itself; a symbolic link is kLink, never its target's type.
  EntryType type = EntryType::kRegularFile;
};

/// An open directory listing. Holds one OS handle until destroyed.
class DirectoryListing {
 public:
  enum class Next { kEntry, kEnd, kError };

  virtual ~DirectoryListing() = default;

  /// Reads the next name in the OS's listing order into *entry (kEntry), reports
  /// the end (kEnd), or reports a failure to read the next name into *error (kError).
  virtual Next next(ListedEntry* entry, IoError* error) = 0;
};

/// A file opened for writing; closed (errors ignored) when destroyed.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  /// Writes every byte of every piece, in order, continuing after partial writes.
  /// The pieces go to the file as they are, never joined in memory first.
  [[nodiscard]] virtual std::optional<IoError> write_all(
      std::span<const std::string_view> pieces) = 0;

  /// Closes the file and reports what the close reports: some file systems
  /// (network shares, quotas) only tell of a failed write here. Later calls do
  /// nothing.
  [[nodiscard]] virtual std::optional<IoError> close() = 0;
};

/// Everything the converter needs of the file system. The program uses
/// real_file_system(); tests substitute fakes that record or fail operations.
/// Paths are relative to the working directory and never re-encoded.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// The type of the entry at `path` itself, without following a final link.
  [[nodiscard]] virtual std::optional<IoError> entry_type(const std::filesystem::path& path,
                                                          EntryType* type) = 0;

  /// Opens the listing of the directory at `path`. A final link is not
  /// followed: an entry swapped for a link after it was listed fails.
  [[nodiscard]] virtual std::optional<IoError> open_directory(
      const std::filesystem::path& path, std::unique_ptr<DirectoryListing>* listing) = 0;

  /// Opens the listing of the directory at `path` like open_directory, but a
  /// final link is followed: a walk's start is listed even where it is a link.
  [[nodiscard]] virtual std::optional<IoError> open_start_directory(
      const std::filesystem::path& path, std::unique_ptr<DirectoryListing>* listing) {
    return open_directory(path, listing);
  }

  /// Reads the whole file at `path`. The file is opened read-only and shared:
  /// other processes keep read, write and delete access. Closed on every path.
  /// Only a regular file is read: a final link is not followed, and a FIFO,
  /// device or directory fails at once instead of blocking. Running out of
  /// memory is this file's error.
  [[nodiscard]] virtual std::optional<IoError> read_file(const std::filesystem::path& path,
                                                         FileContent* content) = 0;

  /// Whether the metadata of `path` can be obtained, links followed.
  virtual bool exists(const std::filesystem::path& path) = 0;

  /// Creates the file at `path` or truncates it to length 0, for writing only,
  /// without exclusive access. Never writes through to another file: an entry
  /// at `path` that is a link, a FIFO or other special file, or a regular file
  /// with more than one (hard) link is removed first and a new file created in
  /// its place. A directory stays and makes the call fail.
  [[nodiscard]] virtual std::optional<IoError> create_file(const std::filesystem::path& path,
                                                           std::unique_ptr<WritableFile>* file) = 0;

  /// Whether the entry at `path`, if there is one, may be replaced by a new
  /// file as a user who writes to it in place could: a directory fails (as
  /// opening it for writing would), and so does a regular file this user may
  /// not write. A link is never followed and may always be replaced.
  [[nodiscard]] virtual std::optional<IoError> check_replaceable(
      const std::filesystem::path& path) = 0;

  /// Creates a new, empty file for writing beside `target`, exclusively and
  /// never through a link, named `target`'s file name + ".tmp" + a random
  /// suffix; its path goes to *created.
  [[nodiscard]] virtual std::optional<IoError> create_temporary(const std::filesystem::path& target,
                                                                std::unique_ptr<WritableFile>* file,
                                                                std::filesystem::path* created) = 0;

  /// Renames `from` to `to` in one step, replacing whatever entry is at `to`
  /// (a link is replaced, not followed).
  [[nodiscard]] virtual std::optional<IoError> rename_over(const std::filesystem::path& from,
                                                           const std::filesystem::path& to) = 0;

  /// Removes the entry at `path`, which is not a directory; a link itself, not its target.
  [[nodiscard]] virtual std::optional<IoError> remove_file(const std::filesystem::path& path) = 0;
};

/// The operating system's file system. Thread-safe; lives for the whole process.
FileSystem& real_file_system();

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_FILE_SYSTEM_H_
