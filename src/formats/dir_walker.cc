#include "formats/dir_walker.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "text/lossy_utf8.h"

namespace converter::formats {
namespace {

using platform::DirectoryListing;
using platform::EntryType;
using platform::IoError;
using platform::ListedEntry;
using platform::NativeName;

// File names are bytes on POSIX and UTF-16 units on Windows; the walk's users
// want text either way.
template <typename Char>
std::string lossy_name(std::basic_string_view<Char> name) {
  if constexpr (sizeof(Char) == 1) {
    return text::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  } else {
    return text::lossy_utf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()));
  }
}

std::string lossy_name(const NativeName& name) {
  return lossy_name(std::basic_string_view<NativeName::value_type>(name));
}

NativeName joined(const NativeName& dir, const NativeName& name) {
  NativeName path;
  path.reserve(dir.size() + 1 + name.size());
  path = dir;
  if (!path.empty() && path.back() != '/' &&
      path.back() != std::filesystem::path::preferred_separator) {
    path += std::filesystem::path::preferred_separator;
  }
  path += name;
  return path;
}

}  // namespace

namespace {

std::string native_path_text(std::basic_string_view<NativeName::value_type> native) {
  if (native.size() >= 2 && native[0] == '.' &&
      (native[1] == '/' || native[1] == std::filesystem::path::preferred_separator)) {
    native.remove_prefix(2);
  }
  return lossy_name(native);
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return native_path_text(path.native()); }

std::string path_text(const DirEntry& entry) { return native_path_text(entry.native_path); }

/// One directory on the way down from the start.
struct DirWalker::Level {
  /// What was read from a listing before it was closed early: an entry or an error.
  struct Buffered {
    ListedEntry entry;
    std::optional<IoError> error;
  };

  /// Length of the walker's current path while this level is on top.
  std::size_t prefix_length = 0;
  /// Depth of this directory's entries.
  std::uint64_t depth = 0;
  /// Null once the listing has ended or was read into `buffered`.
  std::unique_ptr<DirectoryListing> listing;
  std::vector<Buffered> buffered;
  std::size_t next_buffered = 0;
  int consecutive_errors = 0;
};

namespace {

// Reads the next result of a level, live or from memory. A live listing is
// closed as soon as it ends or has failed too often in a row, which frees its
// handle for deeper levels.
DirectoryListing::Next read_level(auto& level, ListedEntry* entry, IoError* error,
                                  std::size_t* open_listings, int max_errors) {
  using Next = DirectoryListing::Next;
  if (level.listing) {
    const Next result = level.listing->next(entry, error);
    if (result == Next::kEntry) {
      level.consecutive_errors = 0;
      return result;
    }
    if (result == Next::kEnd || ++level.consecutive_errors >= max_errors) {
      level.listing.reset();
      --*open_listings;
    }
    return result;
  }
  if (level.next_buffered < level.buffered.size()) {
    auto& buffered = level.buffered[level.next_buffered++];
    if (buffered.error) {
      *error = *buffered.error;
      return Next::kError;
    }
    *entry = std::move(buffered.entry);
    return Next::kEntry;
  }
  level.buffered = {};
  return Next::kEnd;
}

}  // namespace

DirWalker::DirWalker(platform::FileSystem& fs, std::filesystem::path start,
                     std::size_t max_open_listings)
    : fs_(&fs),
      start_(std::move(start)),
      max_open_listings_(std::max<std::size_t>(1, max_open_listings)) {}

DirWalker::~DirWalker() = default;
DirWalker::DirWalker(DirWalker&&) noexcept = default;
DirWalker& DirWalker::operator=(DirWalker&&) noexcept = default;

bool DirWalker::make_room_for_listing() {
  if (open_listings_ < max_open_listings_) return true;
  // The oldest open listing is the one nearest the start. Levels below
  // `first_open_` were read into memory already; skipping them keeps a very
  // deep walk linear.
  auto oldest =
      std::find_if(stack_.begin() + static_cast<std::ptrdiff_t>(first_open_), stack_.end(),
                   [](const Level& level) { return level.listing != nullptr; });
  if (oldest == stack_.end()) return false;
  first_open_ = static_cast<std::size_t>(oldest - stack_.begin()) + 1;
  // A level with an open listing has nothing in memory yet.
  Level& level = *oldest;
  while (level.listing) {
    ListedEntry entry;
    IoError error = IoError::from_os(0);
    switch (read_level(level, &entry, &error, &open_listings_, kMaxConsecutiveErrors)) {
      case DirectoryListing::Next::kEntry:
        level.buffered.push_back({std::move(entry), std::nullopt});
        break;
      case DirectoryListing::Next::kError:
        level.buffered.push_back({ListedEntry{}, error});
        break;
      case DirectoryListing::Next::kEnd:
        break;
    }
  }
  return open_listings_ < max_open_listings_;
}

void DirWalker::enter_directory(const NativeName& dir, std::uint64_t depth) {
  std::unique_ptr<DirectoryListing> listing;
  std::optional<IoError> error;
  if (make_room_for_listing()) {
    // The start is listed even where it is a link; below it, a directory that
    // was swapped for a link after it was listed is not followed.
    error = depth == 0 ? fs_->open_start_directory(start_, &listing)
                       : fs_->open_native_directory(dir, &listing);
  }
  if (error || !listing) {
    pending_ = WalkItem{DirEntry{dir, "", EntryType::kOther, depth + 1},
                        error.value_or(IoError::from_os(0))};
    return;
  }
  current_ = dir;
  Level level;
  level.prefix_length = current_.size();
  level.depth = depth + 1;
  level.listing = std::move(listing);
  stack_.push_back(std::move(level));
  ++open_listings_;
}

std::optional<WalkItem> DirWalker::next() {
  if (pending_) {
    std::optional<WalkItem> item = std::move(pending_);
    pending_.reset();
    return item;
  }

  if (!started_) {
    started_ = true;
    DirEntry entry{start_.native(), lossy_name(start_.filename().native()), EntryType::kOther, 0};
    EntryType type;
    if (auto error = fs_->entry_type(start_, &type)) return WalkItem{std::move(entry), error};
    entry.type = type;
    // A start that is a link is descended into all the same: opening a listing
    // follows it, and fails if its target is no directory.
    if (type == EntryType::kDirectory || type == EntryType::kLink) {
      enter_directory(start_.native(), 0);
    }
    return WalkItem{std::move(entry), std::nullopt};
  }

  while (!stack_.empty()) {
    Level& top = stack_.back();
    ListedEntry listed;
    IoError error = IoError::from_os(0);
    switch (read_level(top, &listed, &error, &open_listings_, kMaxConsecutiveErrors)) {
      case DirectoryListing::Next::kEnd:
        stack_.pop_back();
        first_open_ = std::min(first_open_, stack_.size());
        current_.resize(stack_.empty() ? 0 : stack_.back().prefix_length);
        continue;
      case DirectoryListing::Next::kError:
        return WalkItem{DirEntry{current_, "", EntryType::kOther, top.depth}, error};
      case DirectoryListing::Next::kEntry:
        break;
    }
    // `top` is not used below: entering a directory may move the stack.
    DirEntry entry{joined(current_, listed.name), lossy_name(listed.name), listed.type, top.depth};
    if (entry.type == EntryType::kDirectory) enter_directory(entry.native_path, entry.depth);
    return WalkItem{std::move(entry), std::nullopt};
  }
  return std::nullopt;
}

}  // namespace converter::formats
