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

#include "platform/io_error.h"

namespace converter::platform {

/// A file name as the file system stores it: bytes on POSIX, UTF-16 on Windows.
using NativeName = std::filesystem::path::string_type;

/// kOther is anything that is neither a regular file, a directory nor a link
/// (FIFOs, sockets, devices): never opened by the converter, since opening a
/// FIFO would block.
enum class EntryType { kRegularFile, kDirectory, kLink, kOther };

/// A file opened for reading; closed when destroyed.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;

  /// Reads at most `size` bytes into `buffer`; *got is 0 only at the end. A
  /// read may return fewer bytes than asked long before the end (proc files,
  /// network shares, FUSE), so callers read on until *got is 0.
  [[nodiscard]] virtual std::optional<IoError> read_some(char* buffer, std::size_t size,
                                                         std::size_t* got) = 0;

  /// Whether the reads so far came to exactly the size the file had when it
  /// was opened: one more read would then only find its end, unless someone
  /// appends to it this very moment. A reader of many small files saves that
  /// read. False where the size is not known.
  virtual bool read_to_size_at_open() const { return false; }
};

/// A file in the working directory that holds data while a run builds it and
/// is never taken for an input: unnamed where the system allows it, else named
/// "<prefix>.<random>.tmp" with the prefix its creator hands over (a prefix
/// that the walk passes over). Removed when destroyed unless published.
class SpoolFile {
 public:
  virtual ~SpoolFile() = default;

  /// Appends every byte of every piece at the end of the file.
  [[nodiscard]] virtual std::optional<IoError> append(std::span<const std::string_view> pieces) = 0;

  /// Cuts the file back to its first `size` bytes; appends go on from there.
  [[nodiscard]] virtual std::optional<IoError> truncate(std::uint64_t size) = 0;

  /// Reads at most `size` bytes from `offset` into `buffer`; *got is 0 only past the end.
  [[nodiscard]] virtual std::optional<IoError> read_at(std::uint64_t offset, char* buffer,
                                                       std::size_t size, std::size_t* got) = 0;

  /// Closes the file and gives it the name `target` in one step, replacing
  /// whatever entry is there (a link is replaced, not followed). On failure
  /// the file is gone and `target` is as it was.
  [[nodiscard]] virtual std::optional<IoError> publish(const std::filesystem::path& target) = 0;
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

  /// Opens the file at `path` for reading. The file is opened read-only and
  /// shared: other processes keep read, write and delete access. Only a
  /// regular file is opened: a final link is not followed, and a FIFO, device
  /// or directory fails at once instead of blocking.
  [[nodiscard]] virtual std::optional<IoError> open_for_reading(
      const std::filesystem::path& path, std::unique_ptr<ReadableFile>* file) = 0;

  /// open_directory and open_for_reading for a path in the system's own
  /// string form, as a walk makes them. A std::filesystem::path splits its
  /// text into every component when it is made: in a tree thousands of
  /// levels deep that cost more than the reading. A file system that needs
  /// no std::filesystem::path overrides these.
  [[nodiscard]] virtual std::optional<IoError> open_native_directory(
      const NativeName& path, std::unique_ptr<DirectoryListing>* listing) {
    return open_directory(std::filesystem::path(path), listing);
  }
  [[nodiscard]] virtual std::optional<IoError> open_native_for_reading(
      const NativeName& path, std::unique_ptr<ReadableFile>* file) {
    return open_for_reading(std::filesystem::path(path), file);
  }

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

  /// How many spool files the program may hold open at once, leaving room for
  /// everything else it opens.
  virtual std::size_t max_spool_files() { return 64; }

  /// Whether one thread may walk and read files while another uses the rest.
  /// Test doubles that keep their files in plain containers say no.
  virtual bool concurrent_reads() const { return false; }

  /// Creates a new, empty spool file in the working directory; where it needs
  /// a name, the name begins with `name_prefix` (ASCII).
  [[nodiscard]] virtual std::optional<IoError> create_spool_file(
      std::string_view name_prefix, std::unique_ptr<SpoolFile>* file) = 0;
};

/// The operating system's file system. Thread-safe; lives for the whole process.
FileSystem& real_file_system();

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_FILE_SYSTEM_H_
