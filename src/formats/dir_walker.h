#ifndef CONVERTER_FORMATS_DIR_WALKER_H_
#define CONVERTER_FORMATS_DIR_WALKER_H_

// A lazy, depth-first walk of a directory tree, bounded in open listings and
// in stack depth. Which of its entries are input files is candidate_files.h's
// concern; the tests of both are in candidate_files_test.cc.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/io_error.h"

namespace converter::formats {

/// One entry of the walk.
struct DirEntry {
  /// The start path joined with the names on the way down by the platform's
  /// separator, e.g. "./sub/a.csv", in the system's own form. Kept so: a
  /// std::filesystem::path splits into every component when it is made,
  /// thousands in a deep tree.
  platform::NativeName native_path;
  /// The last component of `path` as lossy UTF-8 text (undecodable units become U+FFFD).
  std::string name;
  /// The type of the entry itself; a link is never reported as its target's type.
  platform::EntryType type = platform::EntryType::kOther;
  /// 0 for the start directory, 1 for its direct contents, and so on.
  std::uint64_t depth = 0;

  std::filesystem::path path() const { return native_path; }
};

/// `path` as the records show it: lossy UTF-8 text like DirEntry::name, with
/// the platform's separators and without a leading "./" (".\" on Windows),
/// e.g. "sub/a.csv" for "./sub/a.csv".
std::string path_text(const std::filesystem::path& path);
/// The same for an entry's path, without making a std::filesystem::path of it.
std::string path_text(const DirEntry& entry);

/// One item of the unfiltered walk: an entry, or an error in its place. For an
/// error item, `entry.native_path` and `entry.depth` name where it happened (the start
/// path, or the directory whose listing failed, with the depth of its contents).
struct WalkItem {
  DirEntry entry;
  std::optional<platform::IoError> error;
};

/// The unfiltered walk: every entry below `start` (the start itself first, at
/// depth 0) in depth-first pre-order, each directory's entries in the order the
/// listing reports them, and an error item wherever something could not be read.
/// Links are yielded and never descended into, except a start path that is a link:
/// its target's listing is walked. Iterative, so depth is bounded by memory only.
///
/// At most `max_open_listings` listings are held open. When one more is needed,
/// the oldest open listing is read to its end into memory and closed; the order
/// of the items does not change.
///
/// Lazy: nothing is read before the first next(). Single pass.
class DirWalker {
 public:
  static constexpr std::size_t kMaxOpenListings = 10;
  /// A listing that fails this many times in a row is treated as ended, after
  /// the error items for those failures.
  static constexpr int kMaxConsecutiveErrors = 16;

  DirWalker(platform::FileSystem& fs, std::filesystem::path start,
            std::size_t max_open_listings = kMaxOpenListings);
  ~DirWalker();
  DirWalker(DirWalker&&) noexcept;
  DirWalker& operator=(DirWalker&&) noexcept;

  /// The next item, or nullopt once the walk has ended.
  std::optional<WalkItem> next();

 private:
  struct Level;

  /// Opens the listing of a directory just yielded at `depth` and makes it the
  /// top of the stack; on failure leaves an error item pending instead.
  void enter_directory(const platform::NativeName& dir, std::uint64_t depth);
  bool make_room_for_listing();

  platform::FileSystem* fs_;
  std::filesystem::path start_;
  std::size_t max_open_listings_;
  bool started_ = false;
  /// The native path of the directory on top of the stack; each level records
  /// the length of its own prefix, so paths are not stored once per level.
  platform::NativeName current_;
  std::vector<Level> stack_;
  std::size_t open_listings_ = 0;
  /// No level below this index holds an open listing.
  std::size_t first_open_ = 0;
  std::optional<WalkItem> pending_;
};

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_DIR_WALKER_H_
