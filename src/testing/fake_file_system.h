#ifndef CONVERTER_TESTING_FAKE_FILE_SYSTEM_H_
#define CONVERTER_TESTING_FAKE_FILE_SYSTEM_H_

// File systems for tests: an in-memory one whose listing order the test decides,
// and a wrapper around any file system that makes chosen operations fail and
// records what was done.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/io_error.h"

namespace converter::testing {

/// A file system held in memory. Paths are relative to its root "." ("./a.csv",
/// "sub/a.csv" and "sub//./a.csv" name the same file). A directory lists its
/// entries in the order in which they were added. Links are followed where the
/// real file system follows them (open_start_directory, inner path
/// components), never by entry_type, open_directory, open_for_reading, create_file or in
/// listings. Errors are the POSIX codes a real file system would report
/// (ENOENT, ENOTDIR, EISDIR, ELOOP, EACCES, EINVAL). Hard links are not modelled.
class InMemoryFileSystem : public platform::FileSystem {
 public:
  InMemoryFileSystem();
  ~InMemoryFileSystem() override;

  /// Adds a regular file, creating missing parent directories. Replaces the
  /// content of an existing file.
  void add_file(const std::filesystem::path& path, std::string_view content);
  /// Adds a directory and its missing parents.
  void add_directory(const std::filesystem::path& path);
  /// Adds a symbolic link whose target is a path from the root.
  void add_link(const std::filesystem::path& path, const std::filesystem::path& target);
  /// Adds an entry that is neither file, directory nor link (like a FIFO).
  void add_other(const std::filesystem::path& path);
  /// Makes the regular file at `path` read-only for the program (or writable again).
  void set_read_only(const std::filesystem::path& path, bool read_only = true);

  /// Makes every read of a file return at most `bytes` bytes, as reads of proc
  /// files, network shares and FUSE file systems may (0: no limit).
  void set_read_step(std::size_t bytes) { read_step_ = bytes; }

  /// The names directly in the directory at `path`, in listing order.
  std::vector<std::string> names(const std::filesystem::path& path) const;

  /// Moves the entry at `from` to `to` in one step, replacing a file or link
  /// there, as a rename does.
  std::optional<platform::IoError> move_over(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

  /// The content of the regular file at `path` (links followed), if there is one.
  std::optional<std::string> content(const std::filesystem::path& path) const;

  /// Removes the entry at `path`, which is not a directory, as another
  /// process could; a link itself, not its target.
  std::optional<platform::IoError> remove(const std::filesystem::path& path);

  std::optional<platform::IoError> entry_type(const std::filesystem::path& path,
                                              platform::EntryType* type) override;
  std::optional<platform::IoError> open_directory(
      const std::filesystem::path& path,
      std::unique_ptr<platform::DirectoryListing>* listing) override;
  std::optional<platform::IoError> open_start_directory(
      const std::filesystem::path& path,
      std::unique_ptr<platform::DirectoryListing>* listing) override;
  std::optional<platform::IoError> open_for_reading(
      const std::filesystem::path& path, std::unique_ptr<platform::ReadableFile>* file) override;
  std::optional<platform::IoError> create_file(
      const std::filesystem::path& path, std::unique_ptr<platform::WritableFile>* file) override;
  std::optional<platform::IoError> check_replaceable(const std::filesystem::path& path) override;
  std::optional<platform::IoError> create_spool_file(
      std::string_view name_prefix, std::unique_ptr<platform::SpoolFile>* file) override;

  struct Node;

 private:
  Node* add(const std::filesystem::path& path, platform::EntryType type);
  std::optional<platform::IoError> find(const std::filesystem::path& path, bool follow_final,
                                        Node** found) const;
  std::optional<platform::IoError> open_listing(
      const std::filesystem::path& path, bool follow_final,
      std::unique_ptr<platform::DirectoryListing>* listing);
  /// The directory that holds `path`'s final name (links on the way followed).
  std::optional<platform::IoError> parent_of(const std::filesystem::path& path, Node** parent,
                                             platform::NativeName* name) const;

  std::unique_ptr<Node> root_;
  int spool_files_ = 0;
  std::size_t read_step_ = 0;
};

/// The operations a FaultInjectingFileSystem can make fail.
enum class Operation {
  kEntryType,
  kOpenDirectory,
  kListingNext,  // next() on a listing of the directory at the fault's path
  kReadFile,     // opening a file for reading
  kRead,         // read_some() on a file opened at the fault's path
  kCreateFile,
  kWrite,  // write_all() on a file created at the fault's path
  kClose,  // close() on such a file
  kCheckReplaceable,
  // Spool files have no path of their own: these match the path kSpoolPath.
  kCreateSpool,
  kSpoolWrite,  // append() or truncate()
  kPublish,     // publish(), matched against the target instead
};

/// The path that the spool file operations are matched against.
inline const std::filesystem::path kSpoolPath = "<spool>";

/// Wraps a file system, passes every call through, and makes the calls chosen
/// with fail() return a chosen error instead. Records the paths that were read
/// and created and counts the listings that are open. Paths are compared after
/// lexical normalization, so "./a.csv" and "a.csv" are the same path.
/// Not thread-safe. Listings and files it hands out must not outlive it.
class FaultInjectingFileSystem : public platform::FileSystem {
 public:
  static constexpr int kAlways = -1;

  explicit FaultInjectingFileSystem(platform::FileSystem& base);
  ~FaultInjectingFileSystem() override;

  /// Makes calls of `operation` on `path` fail with `error`: the first `skip`
  /// matching calls pass, then `times` calls fail (every later call for kAlways),
  /// then calls pass again. A failing listing next() reads nothing from the
  /// listing it wraps, so the listing goes on where it was afterwards.
  void fail(Operation operation, const std::filesystem::path& path, platform::IoError error,
            int times = kAlways, int skip = 0);

  /// Runs `action` right before every call of `operation` on `path` passes
  /// through (after the fault check): a test can change the files under the
  /// program between two of its steps, as another process could.
  void before(Operation operation, const std::filesystem::path& path, std::function<void()> action);

  /// Spool files created and not yet destroyed.
  std::size_t open_spool_files() const { return open_spool_files_; }
  /// Files opened for reading and not yet closed.
  std::size_t open_readable_files() const { return open_readable_files_; }

  /// Every path given to open_for_reading / create_file,
  /// in call order, failed calls included.
  const std::vector<std::filesystem::path>& reads() const { return reads_; }
  const std::vector<std::filesystem::path>& creations() const { return creations_; }

  /// Calls of open_directory and open_start_directory, failed ones included. (Not the paths: deep
  /// test trees would make recording them quadratic.)
  std::size_t open_directory_calls() const { return open_directory_calls_; }
  /// Listings handed out and not yet destroyed, and the most ever at once.
  std::size_t open_listings() const { return open_listings_; }
  std::size_t max_open_listings() const { return max_open_listings_; }

  std::optional<platform::IoError> entry_type(const std::filesystem::path& path,
                                              platform::EntryType* type) override;
  std::optional<platform::IoError> open_directory(
      const std::filesystem::path& path,
      std::unique_ptr<platform::DirectoryListing>* listing) override;
  std::optional<platform::IoError> open_start_directory(
      const std::filesystem::path& path,
      std::unique_ptr<platform::DirectoryListing>* listing) override;
  std::optional<platform::IoError> open_for_reading(
      const std::filesystem::path& path, std::unique_ptr<platform::ReadableFile>* file) override;
  std::optional<platform::IoError> create_file(
      const std::filesystem::path& path, std::unique_ptr<platform::WritableFile>* file) override;
  std::optional<platform::IoError> check_replaceable(const std::filesystem::path& path) override;
  std::size_t max_spool_files() override { return base_.max_spool_files(); }
  std::optional<platform::IoError> create_spool_file(
      std::string_view name_prefix, std::unique_ptr<platform::SpoolFile>* file) override;

 private:
  class Listing;
  class File;
  class Readable;
  class Spool;
  struct Fault {
    Operation operation;
    std::filesystem::path path;
    platform::IoError error;
    int times;
    int skip;
  };

  struct Hook {
    Operation operation;
    std::filesystem::path path;
    std::function<void()> action;
  };

  std::optional<platform::IoError> open_listing(
      const std::filesystem::path& path, std::unique_ptr<platform::DirectoryListing>* listing,
      bool start);

  /// The error of the first fault that applies to this call, counting it down;
  /// without one, runs the hooks for this call.
  std::optional<platform::IoError> injected(Operation operation, const std::filesystem::path& path);

  platform::FileSystem& base_;
  std::vector<Fault> faults_;
  std::vector<Hook> hooks_;
  std::vector<std::filesystem::path> reads_;
  std::vector<std::filesystem::path> creations_;
  std::size_t open_directory_calls_ = 0;
  std::size_t open_listings_ = 0;
  std::size_t max_open_listings_ = 0;
  std::size_t open_spool_files_ = 0;
  std::size_t open_readable_files_ = 0;
};

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_FAKE_FILE_SYSTEM_H_
