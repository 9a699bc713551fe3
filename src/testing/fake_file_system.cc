/*
 * Provides a file tree held in memory, and a wrapper that makes chosen operations of another file
 * system fail. In the tree, find() resolves paths to existing nodes, and parent_of() finds the
 * directory in which an entry is created, moved or removed. Writable and spool files hold raw
 * pointers to their nodes, so a node must stay in the tree while such a file is in use. The
 * wrapper asks injected() whether an operation is to fail, passes the rest on to its base, and
 * wraps the files and listings it gets back so that their later calls can fail as well.
 */
#include "testing/fake_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace converter::testing {

using platform::DirectoryListing;
using platform::EntryType;
using platform::IoError;
using platform::ListedEntry;
using platform::NativeName;
using platform::WritableFile;

namespace {

// The number of links followed in one lookup before it fails, as on Linux.
constexpr int kMaxLinkHops = 40;

// Brings the spellings of a path to one form so that they compare equal: "a/./b/" becomes "a/b"
// and an empty path becomes ".". lexically_normal() keeps a trailing separator, which shows as a
// path without a filename, and parent_path() drops it. The has_relative_path() test leaves a bare
// root alone. Links are not looked at.
std::filesystem::path normalized(const std::filesystem::path& path) {
  std::filesystem::path result = path.lexically_normal();
  if (!result.empty() && !result.has_filename() && result.has_relative_path()) {
    result = result.parent_path();
  }
  if (result.empty()) result = ".";
  return result;
}

// The names on the way from the root to `path`; "." and empty names dropped,
// ".." taken lexically. Split by hand: deep test trees make this a hot path.
std::vector<NativeName> components(const std::filesystem::path& path) {
  std::vector<NativeName> names;
  const NativeName& text = path.native();
  std::size_t start = 0;
  // The last name ends at text.size(), which moves start one past it and ends the loop.
  // "a/./b/../c" gives a and c.
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '/' &&
           text[end] != std::filesystem::path::preferred_separator) {
      ++end;
    }
    NativeName name = text.substr(start, end - start);
    if (name.size() == 2 && name[0] == '.' && name[1] == '.') {
      // A ".." at the root stays at the root.
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && !(name.size() == 1 && name[0] == '.')) {
      names.push_back(std::move(name));
    }
    start = end + 1;
  }
  return names;
}

}  // namespace

// One entry of the tree. The type decides which fields count: content and read_only for a regular
// file, target for a link, children for a directory. A new node is a directory, which is what the
// root needs; code that makes another kind sets the type afterwards.
struct InMemoryFileSystem::Node {
  EntryType type = EntryType::kDirectory;
  bool read_only = false;
  std::string content;
  std::filesystem::path target;
  // Kept in the order of insertion. Names are unique, because an entry is added only after child()
  // has found none of that name. Each node has its own allocation, so pointers to it stay valid
  // when this vector grows or the node moves to another parent.
  std::vector<std::pair<NativeName, std::unique_ptr<Node>>> children;

  Node* child(std::basic_string_view<NativeName::value_type> name) const {
    for (const auto& [child_name, node] : children) {
      if (child_name == name) return node.get();
    }
    return nullptr;
  }
};

namespace {

using Node = InMemoryFileSystem::Node;

// Declared ahead because follow() and lookup() call each other.
std::optional<IoError> lookup(Node* root, const std::filesystem::path& path, bool follow_final,
                              int hops, Node** found);

// Gives the node itself, or for a link what its target leads to. The target is looked up from the
// root, not from the directory that holds the link: a link a/l to "b" means b in the root.
std::optional<IoError> follow(Node* root, Node* node, int hops, Node** found) {
  if (node->type != EntryType::kLink) {
    *found = node;
    return std::nullopt;
  }
  // Each target is looked up with one hop more, so a link to itself ends here with ELOOP after 40
  // rounds instead of recursing without end.
  if (hops >= kMaxLinkHops) return IoError::from_os(ELOOP);
  return lookup(root, node->target, true, hops + 1, found);
}

// Walks the path from the root, one name at a time. Links before the last name are followed in any
// case, a link in the last place only when follow_final is set. Empty and absolute paths give
// ENOENT, and *found is written only on success.
std::optional<IoError> lookup(Node* root, const std::filesystem::path& path, bool follow_final,
                              int hops, Node** found) {
  if (path.empty() || path.is_absolute()) return IoError::from_os(ENOENT);
  // Splits in place: deep test trees make this a hot path.
  const std::basic_string_view<NativeName::value_type> text = path.native();
  // The nodes passed so far, the current one last, so that ".." is a pop. A followed link puts its
  // target here, so ".." after it returns to the directory that holds the link, not to the
  // target's parent.
  std::vector<Node*> way = {root};
  // A name and its separator take at least two characters, so this is enough without growing:
  // "a/b/c" has 5 and needs 4 places, the root and three names.
  way.reserve(text.size() / 2 + 2);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '/' &&
           text[end] != std::filesystem::path::preferred_separator) {
      ++end;
    }
    const auto name = text.substr(start, end - start);
    start = end + 1;
    // Start has passed the end only after the last piece. In "l/" that piece is empty, so l is not
    // final and is followed if it is a link.
    const bool final = start > text.size();
    if (name.empty() || (name.size() == 1 && name[0] == '.')) continue;
    // Tested before ".." as well, so both "f/x" and "f/.." give ENOTDIR when f is a file.
    if (way.back()->type != EntryType::kDirectory) return IoError::from_os(ENOTDIR);
    if (name.size() == 2 && name[0] == '.' && name[1] == '.') {
      if (way.size() > 1) way.pop_back();
      continue;
    }
    Node* next = way.back()->child(name);
    if (next == nullptr) return IoError::from_os(ENOENT);
    // follow() leaves a node that is no link as it is and otherwise replaces next by the link's
    // target.
    if (!final || follow_final) {
      if (auto error = follow(root, next, hops, &next)) return error;
    }
    way.push_back(next);
  }
  *found = way.back();
  return std::nullopt;
}

// Walks a copy of a directory's entries, so that changes to the tree during the walk neither
// disturb it nor show up in it. It has no failure to report and leaves the error argument alone.
class SnapshotListing final : public DirectoryListing {
 public:
  explicit SnapshotListing(std::vector<ListedEntry> entries) : entries_(std::move(entries)) {}

  Next next(ListedEntry* entry, IoError*) override {
    if (next_ == entries_.size()) return Next::kEnd;
    *entry = entries_[next_++];
    return Next::kEntry;
  }

 private:
  std::vector<ListedEntry> entries_;
  std::size_t next_ = 0;
};

// Appends straight to the node's content, so written bytes can be seen before close(). The node
// belongs to the tree, not to this object.
class MemoryFile final : public WritableFile {
 public:
  explicit MemoryFile(Node* node) : node_(node) {}

  std::optional<IoError> write_all(std::span<const std::string_view> pieces) override {
    for (std::string_view piece : pieces) node_->content.append(piece);
    return std::nullopt;
  }

  std::optional<IoError> close() override { return std::nullopt; }

 private:
  Node* node_;
};

}  // namespace

InMemoryFileSystem::InMemoryFileSystem() : root_(std::make_unique<Node>()) {}
InMemoryFileSystem::~InMemoryFileSystem() = default;

// Returns the node at the path, creating it and the directories on the way to it as needed. Links
// on the way are not followed but refused with an exception, like any other entry that is no
// directory. A node that already has the wanted type is returned unchanged, with its content or
// children.
InMemoryFileSystem::Node* InMemoryFileSystem::add(const std::filesystem::path& path,
                                                  EntryType type) {
  const std::vector<NativeName> names = components(path);
  // Paths such as "." and "/" leave no names and mean the root, which cannot become anything else.
  if (names.empty()) {
    if (type != EntryType::kDirectory) throw std::invalid_argument("the root is a directory");
    return root_.get();
  }
  Node* current = root_.get();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (current->type != EntryType::kDirectory) {
      throw std::invalid_argument("not a directory on the way to " + path.string());
    }
    const bool final = i + 1 == names.size();
    Node* next = current->child(names[i]);
    // Adding the file "a/b/f" to an empty tree makes a and b directories and only f a file.
    if (next == nullptr) {
      current->children.emplace_back(names[i], std::make_unique<Node>());
      next = current->children.back().second.get();
      next->type = final ? type : EntryType::kDirectory;
    } else if (final && next->type != type) {
      *next = Node{};
      // The node was reset first, so content, target or children of its former type do not linger.
      // Its address and its place among its siblings stay the same.
      next->type = type;
    }
    current = next;
  }
  return current;
}

// Replaces the content of an existing file but leaves its read-only flag as it was.
void InMemoryFileSystem::add_file(const std::filesystem::path& path, std::string_view content) {
  add(path, EntryType::kRegularFile)->content.assign(content);
}

void InMemoryFileSystem::add_directory(const std::filesystem::path& path) {
  add(path, EntryType::kDirectory);
}

// The target is stored unchecked and resolved at each lookup, so it may be missing or be added
// later.
void InMemoryFileSystem::add_link(const std::filesystem::path& path,
                                  const std::filesystem::path& target) {
  add(path, EntryType::kLink)->target = target;
}

void InMemoryFileSystem::add_other(const std::filesystem::path& path) {
  add(path, EntryType::kOther);
}

void InMemoryFileSystem::set_read_only(const std::filesystem::path& path, bool read_only) {
  Node* node = nullptr;
  // find() leaves node null on failure, so the error has to be tested before the type. A link in
  // the last place is not followed and is therefore refused.
  if (find(path, false, &node) || node->type != EntryType::kRegularFile) {
    throw std::invalid_argument("no regular file at " + path.string());
  }
  node->read_only = read_only;
}

// Lists in the order of insertion and follows a link to a directory. A failed lookup and a path to
// something else give an empty result, just as an empty directory does.
std::vector<std::string> InMemoryFileSystem::names(const std::filesystem::path& path) const {
  Node* node = nullptr;
  std::vector<std::string> result;
  if (find(path, true, &node) || node->type != EntryType::kDirectory) return result;
  for (const auto& [name, child] : node->children) {
    result.push_back(std::filesystem::path(name).string());
  }
  return result;
}

// Splits a path into its directory, which must exist, and its last name, which need not. The last
// name is not resolved, so callers act on a link itself and not on its target. The path is
// normalized first, so "a/b/../c" gives a and c even if there is no b.
std::optional<IoError> InMemoryFileSystem::parent_of(const std::filesystem::path& path,
                                                     Node** parent, NativeName* name) const {
  const std::filesystem::path target = normalized(path);
  // A bare name has an empty parent path, which lookup() would refuse with ENOENT; "." stands for
  // the root instead.
  if (auto error = find(target.parent_path().empty() ? "." : target.parent_path(), true, parent)) {
    return error;
  }
  if ((*parent)->type != EntryType::kDirectory) return IoError::from_os(ENOTDIR);
  *name = target.filename().native();
  return std::nullopt;
}

// Returns a copy, with links followed. An empty file gives an empty string, while nullopt means
// that the path does not lead to a regular file.
std::optional<std::string> InMemoryFileSystem::content(const std::filesystem::path& path) const {
  Node* node = nullptr;
  if (find(path, true, &node) || node->type != EntryType::kRegularFile) return std::nullopt;
  return node->content;
}

std::optional<IoError> InMemoryFileSystem::find(const std::filesystem::path& path,
                                                bool follow_final, Node** found) const {
  return lookup(root_.get(), path, follow_final, 0, found);
}

std::optional<IoError> InMemoryFileSystem::entry_type(const std::filesystem::path& path,
                                                      EntryType* type) {
  Node* node = nullptr;
  // The last name is not followed, so a link is reported as a link, even one whose target is
  // missing.
  if (auto error = find(path, false, &node)) return error;
  *type = node->type;
  return std::nullopt;
}

std::optional<IoError> InMemoryFileSystem::open_start_directory(
    const std::filesystem::path& path, std::unique_ptr<DirectoryListing>* listing) {
  // Only the start directory may be reached through a link in the last place; open_directory()
  // refuses one with ENOTDIR.
  return open_listing(path, true, listing);
}

std::optional<IoError> InMemoryFileSystem::open_directory(
    const std::filesystem::path& path, std::unique_ptr<DirectoryListing>* listing) {
  return open_listing(path, false, listing);
}

std::optional<IoError> InMemoryFileSystem::open_listing(
    const std::filesystem::path& path, bool follow_final,
    std::unique_ptr<DirectoryListing>* listing) {
  Node* node = nullptr;
  if (auto error = find(path, follow_final, &node)) return error;
  // A link is no directory when it is not followed (O_NOFOLLOW | O_DIRECTORY).
  if (node->type != EntryType::kDirectory) return IoError::from_os(ENOTDIR);
  std::vector<ListedEntry> entries;
  // Each entry keeps its own type, so a link to a directory is listed as a link.
  for (const auto& [name, child] : node->children) entries.push_back({name, child->type});
  *listing = std::make_unique<SnapshotListing>(std::move(entries));
  return std::nullopt;
}

namespace {

// Reads a file in pieces of at most step_ bytes, so that callers meet short reads; a step of 0
// sets no limit.
class MemoryReadable final : public platform::ReadableFile {
 public:
  MemoryReadable(std::string content, std::size_t step)
      : content_(std::move(content)), step_(step) {}

  // Ten bytes with a step of 4 and a large buffer come as 4, 4 and 2. After that *got is 0, which
  // marks the end and is no error.
  std::optional<IoError> read_some(char* buffer, std::size_t size, std::size_t* got) override {
    *got = std::min(step_ > 0 ? std::min(size, step_) : size, content_.size() - at_);
    std::memcpy(buffer, content_.data() + at_, *got);
    at_ += *got;
    return std::nullopt;
  }

 private:
  std::string content_;  // a snapshot: changes after the open are not seen
  std::size_t step_;
  std::size_t at_ = 0;
};

/// A named spool file: its node stands in the root as long as it lives.
class MemorySpool final : public platform::SpoolFile {
 public:
  MemorySpool(InMemoryFileSystem* fs, Node* node, std::string name)
      : fs_(fs), node_(node), name_(std::move(name)) {}
  // A name that is still set means that the file was not published, so its entry leaves the tree
  // with it. The result is dropped because a destructor has no way to report it. The file system
  // must outlive this object.
  ~MemorySpool() override {
    if (!name_.empty()) static_cast<void>(fs_->remove(name_));
  }

  std::optional<IoError> append(std::span<const std::string_view> pieces) override {
    for (std::string_view piece : pieces) node_->content += piece;
    return std::nullopt;
  }

  // A size beyond the current end pads the content with zero bytes, as resize() does.
  std::optional<IoError> truncate(std::uint64_t size) override {
    // Contents in memory are far below any size_t limit.
    node_->content.resize(static_cast<std::size_t>(size));
    return std::nullopt;
  }

  // The offset is compared with the size before the subtraction, which would otherwise wrap
  // around. With 10 bytes, offset 8 and size 4 give 2 bytes, and offset 10 gives none.
  std::optional<IoError> read_at(std::uint64_t offset, char* buffer, std::size_t size,
                                 std::size_t* got) override {
    const std::string& content = node_->content;
    *got = offset >= content.size()
               ? 0
               : std::min<std::size_t>(size, static_cast<std::size_t>(content.size() - offset));
    if (*got > 0) std::memcpy(buffer, content.data() + offset, *got);
    return std::nullopt;
  }

  // Moves the entry from the root to the target. The name is cleared only after the move has
  // succeeded: on failure the destructor still removes the spool file, and on success it leaves
  // the published one alone. node_ stays valid because the move hands over the node itself.
  std::optional<IoError> publish(const std::filesystem::path& target) override {
    if (auto error = fs_->move_over(name_, target)) return error;
    name_.clear();
    return std::nullopt;
  }

 private:
  InMemoryFileSystem* fs_;
  Node* node_;
  std::string name_;
};

}  // namespace

std::optional<IoError> InMemoryFileSystem::open_for_reading(
    const std::filesystem::path& path, std::unique_ptr<platform::ReadableFile>* file) {
  Node* node = nullptr;
  if (auto error = find(path, false, &node)) return error;
  // The last name was not followed, so a link shows up here and is refused, as an open with
  // O_NOFOLLOW does. The caller gets a different error for each kind of entry that cannot be read.
  if (node->type == EntryType::kLink) return IoError::from_os(ELOOP);
  if (node->type == EntryType::kDirectory) return IoError::from_os(EISDIR);
  if (node->type != EntryType::kRegularFile) return IoError::from_os(EINVAL);
  *file = std::make_unique<MemoryReadable>(node->content, read_step_);
  return std::nullopt;
}

// The file is a plain entry in the root, so names() shows it until it is published or destroyed.
// The prefix has to be a single name without separators, because remove() and move_over() later
// read the full name as a path.
std::optional<IoError> InMemoryFileSystem::create_spool_file(
    std::string_view name_prefix, std::unique_ptr<platform::SpoolFile>* file) {
  std::string name;
  // The prefix "p" gives "p.1.tmp" for the first file; a name already taken in the root just moves
  // the counter on.
  do {
    name = std::string(name_prefix) + "." + std::to_string(++spool_files_) + ".tmp";
  } while (root_->child(NativeName(name.begin(), name.end())) != nullptr);
  root_->children.emplace_back(NativeName(name.begin(), name.end()), std::make_unique<Node>());
  Node* node = root_->children.back().second.get();
  node->type = EntryType::kRegularFile;
  *file = std::make_unique<MemorySpool>(this, node, std::move(name));
  return std::nullopt;
}

// Opens a file for writing and empties it at once, before the first write. The last name is not
// followed, so a link in that place is replaced and its target keeps its content. A directory or a
// read-only file is refused before anything changes.
std::optional<IoError> InMemoryFileSystem::create_file(const std::filesystem::path& path,
                                                       std::unique_ptr<WritableFile>* file) {
  Node* parent = nullptr;
  NativeName name;
  if (auto error = parent_of(path, &parent, &name)) return error;
  Node* node = parent->child(name);
  if (node == nullptr) {
    parent->children.emplace_back(name, std::make_unique<Node>());
    node = parent->children.back().second.get();
  } else if (node->type == EntryType::kDirectory) {
    return IoError::from_os(EISDIR);
  } else if (node->type == EntryType::kRegularFile && node->read_only) {
    return IoError::from_os(EACCES);
  } else if (node->type != EntryType::kRegularFile) {
    *node = Node{};  // a link or FIFO in the way is replaced, never written through
  }
  // Needed for a new or reset node, which starts out as a directory.
  node->type = EntryType::kRegularFile;
  node->content.clear();
  *file = std::make_unique<MemoryFile>(node);
  return std::nullopt;
}

std::optional<IoError> InMemoryFileSystem::check_replaceable(const std::filesystem::path& path) {
  Node* node = nullptr;
  // Whatever keeps the lookup from finding an entry, a missing parent included, counts as nothing
  // in the way.
  if (find(path, false, &node)) return std::nullopt;
  if (node->type == EntryType::kDirectory) return IoError::from_os(EISDIR);
  if (node->type == EntryType::kRegularFile && node->read_only) return IoError::from_os(EACCES);
  return std::nullopt;
}

// Renames an entry and replaces what stands at the target. All the checks come before the first
// change, so a failed move leaves both places as they were.
std::optional<IoError> InMemoryFileSystem::move_over(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) {
  Node* from_parent = nullptr;
  NativeName from_name;
  if (auto error = parent_of(from, &from_parent, &from_name)) return error;
  Node* to_parent = nullptr;
  NativeName to_name;
  if (auto error = parent_of(to, &to_parent, &to_name)) return error;
  auto& from_children = from_parent->children;
  auto moving = std::find_if(from_children.begin(), from_children.end(),
                             [&](const auto& child) { return child.first == from_name; });
  if (moving == from_children.end()) return IoError::from_os(ENOENT);
  // Without this return the entry would be erased below and then not found by the loop that
  // replaces it, and the node would be lost.
  if (from_parent == to_parent && from_name == to_name) return std::nullopt;
  Node* existing = to_parent->child(to_name);
  // A directory at the target gives way only to another directory.
  if (existing != nullptr && existing->type == EntryType::kDirectory &&
      moving->second->type != EntryType::kDirectory) {
    return IoError::from_os(EISDIR);
  }
  // Ownership leaves the list before the erase, which would otherwise destroy the node.
  std::unique_ptr<Node> node = std::move(moving->second);
  from_children.erase(moving);
  // A replaced entry keeps its position among its siblings and its old node is destroyed by the
  // assignment; a new name goes to the end.
  if (existing != nullptr) {
    for (auto& [name, child] : to_parent->children) {
      if (name == to_name) child = std::move(node);
    }
  } else {
    to_parent->children.emplace_back(to_name, std::move(node));
  }
  return std::nullopt;
}

// Removes a file, link or other entry, but not a directory. For a link only the link goes, since
// parent_of() leaves the last name unresolved.
std::optional<IoError> InMemoryFileSystem::remove(const std::filesystem::path& path) {
  Node* parent = nullptr;
  NativeName name;
  if (auto error = parent_of(path, &parent, &name)) return error;
  auto& children = parent->children;
  auto it = std::find_if(children.begin(), children.end(),
                         [&](const auto& child) { return child.first == name; });
  if (it == children.end()) return IoError::from_os(ENOENT);
  if (it->second->type == EntryType::kDirectory) return IoError::from_os(EISDIR);
  children.erase(it);
  return std::nullopt;
}

// Wraps a listing to count how many are open at once and to let its steps fail. The owner must
// outlive it, because the destructor lowers the owner's count.
class FaultInjectingFileSystem::Listing final : public DirectoryListing {
 public:
  Listing(FaultInjectingFileSystem* owner, NativeName path, std::unique_ptr<DirectoryListing> base)
      : owner_(owner), path_(std::move(path)), base_(std::move(base)) {
    // The count is raised inside the call, so the peak includes this listing.
    owner_->max_open_listings_ = std::max(owner_->max_open_listings_, ++owner_->open_listings_);
  }
  ~Listing() override { --owner_->open_listings_; }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  Next next(ListedEntry* entry, IoError* error) override {
    // A path object is built only when there are faults to match: deep trees.
    if (auto injected = owner_->faults_.empty() && owner_->hooks_.empty()
                            ? std::nullopt
                            : owner_->injected(Operation::kListingNext, path_)) {
      *error = *injected;
      // The base has not been asked, so the entry is not lost: a later call that is let through
      // still gets it.
      return Next::kError;
    }
    return base_->next(entry, error);
  }

 private:
  FaultInjectingFileSystem* owner_;
  NativeName path_;
  std::unique_ptr<DirectoryListing> base_;
};

class FaultInjectingFileSystem::File final : public WritableFile {
 public:
  File(FaultInjectingFileSystem* owner, std::filesystem::path path,
       std::unique_ptr<WritableFile> base)
      : owner_(owner), path_(std::move(path)), base_(std::move(base)) {}

  std::optional<IoError> write_all(std::span<const std::string_view> pieces) override {
    // An injected failure comes before the base is called, so none of the pieces is written.
    if (auto injected = owner_->injected(Operation::kWrite, path_)) return injected;
    return base_->write_all(pieces);
  }

  std::optional<IoError> close() override {
    // The file is closed either way, as a real close is.
    auto closed = base_->close();
    // An injected error takes the place of the result of the real close. Because the base is
    // closed first, hooks for kClose run after it.
    if (auto injected = owner_->injected(Operation::kClose, path_)) return injected;
    return closed;
  }

 private:
  FaultInjectingFileSystem* owner_;
  std::filesystem::path path_;
  std::unique_ptr<WritableFile> base_;
};

// Counts itself as open from construction to destruction, so a test can tell whether files that
// were opened for reading have been released.
class FaultInjectingFileSystem::Readable final : public platform::ReadableFile {
 public:
  Readable(FaultInjectingFileSystem* owner, std::filesystem::path path,
           std::unique_ptr<platform::ReadableFile> base)
      : owner_(owner), path_(std::move(path)), base_(std::move(base)) {
    ++owner_->open_readable_files_;
  }
  ~Readable() override { --owner_->open_readable_files_; }

  std::optional<IoError> read_some(char* buffer, std::size_t size, std::size_t* got) override {
    if (auto injected = owner_->injected(Operation::kRead, path_)) return injected;
    return base_->read_some(buffer, size, got);
  }

 private:
  FaultInjectingFileSystem* owner_;
  std::filesystem::path path_;
  std::unique_ptr<platform::ReadableFile> base_;
};

// The calls carry no path of their own, so faults for creating and writing are matched against the
// fixed kSpoolPath. The number of living spool files is kept in the owner.
class FaultInjectingFileSystem::Spool final : public platform::SpoolFile {
 public:
  Spool(FaultInjectingFileSystem* owner, std::unique_ptr<platform::SpoolFile> base)
      : owner_(owner), base_(std::move(base)) {
    ++owner_->open_spool_files_;
  }
  ~Spool() override { --owner_->open_spool_files_; }

  std::optional<IoError> append(std::span<const std::string_view> pieces) override {
    if (auto injected = owner_->injected(Operation::kSpoolWrite, kSpoolPath)) return injected;
    return base_->append(pieces);
  }

  std::optional<IoError> truncate(std::uint64_t size) override {
    // Shares kSpoolWrite with append(), so the skip and times of a fault count both kinds of call
    // together.
    if (auto injected = owner_->injected(Operation::kSpoolWrite, kSpoolPath)) return injected;
    return base_->truncate(size);
  }

  std::optional<IoError> read_at(std::uint64_t offset, char* buffer, std::size_t size,
                                 std::size_t* got) override {
    // Passed on without asking injected(), so no fault or hook applies to reading back.
    return base_->read_at(offset, buffer, size, got);
  }

  std::optional<IoError> publish(const std::filesystem::path& target) override {
    // Matched by the target, unlike the other spool operations. After an injected failure the base
    // is still unpublished.
    if (auto injected = owner_->injected(Operation::kPublish, target)) return injected;
    return base_->publish(target);
  }

 private:
  FaultInjectingFileSystem* owner_;
  std::unique_ptr<platform::SpoolFile> base_;
};

FaultInjectingFileSystem::FaultInjectingFileSystem(platform::FileSystem& base) : base_(base) {}
FaultInjectingFileSystem::~FaultInjectingFileSystem() = default;

// Lets the first skip matching calls pass and then fails the next times of them; a negative times
// fails without end. With skip 1 and times 2, the first call passes, the second and third fail,
// and the fourth passes.
void FaultInjectingFileSystem::fail(Operation operation, const std::filesystem::path& path,
                                    IoError error, int times, int skip) {
  faults_.push_back(Fault{operation, normalized(path), error, times, skip});
}

// Registers an action to run when a matching operation is let through, for instance to change the
// tree just before a file is opened.
void FaultInjectingFileSystem::before(Operation operation, const std::filesystem::path& path,
                                      std::function<void()> action) {
  hooks_.push_back(Hook{operation, normalized(path), std::move(action)});
}

// Decides the fate of one operation: it returns the error of the first fault that is due, or else
// runs the matching hooks and returns nothing. Each call uses up skips and times, so wrappers ask
// exactly once per operation.
std::optional<IoError> FaultInjectingFileSystem::injected(Operation operation,
                                                          const std::filesystem::path& path) {
  if (faults_.empty() && hooks_.empty()) return std::nullopt;
  // Faults and hooks store normalized paths, so this one has to be brought to the same form to
  // compare equal.
  const std::filesystem::path wanted = normalized(path);
  for (Fault& fault : faults_) {
    if (fault.operation != operation || fault.path != wanted || fault.times == 0) continue;
    // The search goes on to the later faults, so one call can use up a skip of several faults and
    // still fail through another.
    if (fault.skip > 0) {
      --fault.skip;
      continue;
    }
    // A negative count is never lowered and so never reaches the 0 that marks a spent fault.
    if (fault.times > 0) --fault.times;
    return fault.error;
  }
  // Reached only when no fault was due. Hooks are not used up and run on each match. An action
  // must not register another hook, since that could move the vector under this loop.
  for (const Hook& hook : hooks_) {
    if (hook.operation == operation && hook.path == wanted) hook.action();
  }
  return std::nullopt;
}

std::optional<IoError> FaultInjectingFileSystem::entry_type(const std::filesystem::path& path,
                                                            EntryType* type) {
  if (auto error = injected(Operation::kEntryType, path)) return error;
  return base_.entry_type(path, type);
}

std::optional<IoError> FaultInjectingFileSystem::open_directory(
    const std::filesystem::path& path, std::unique_ptr<DirectoryListing>* listing) {
  return open_listing(path, listing, false);
}

std::optional<IoError> FaultInjectingFileSystem::open_start_directory(
    const std::filesystem::path& path, std::unique_ptr<DirectoryListing>* listing) {
  return open_listing(path, listing, true);
}

// Start directories and others share the counter and kOpenDirectory, so a fault does not tell them
// apart. The counter rises before the fault is looked up and so includes failed attempts.
std::optional<IoError> FaultInjectingFileSystem::open_listing(
    const std::filesystem::path& path, std::unique_ptr<DirectoryListing>* listing, bool start) {
  ++open_directory_calls_;
  if (auto error = injected(Operation::kOpenDirectory, path)) return error;
  // Held locally until the open has succeeded, so the caller's pointer is not touched on an error.
  std::unique_ptr<DirectoryListing> base;
  if (auto error =
          start ? base_.open_start_directory(path, &base) : base_.open_directory(path, &base)) {
    return error;
  }
  *listing = std::make_unique<Listing>(this, path.native(), std::move(base));
  return std::nullopt;
}

std::optional<IoError> FaultInjectingFileSystem::open_for_reading(
    const std::filesystem::path& path, std::unique_ptr<platform::ReadableFile>* file) {
  // Recorded as the caller gave it and before anything can fail, so refused attempts are on the
  // list too.
  reads_.push_back(path);
  if (auto error = injected(Operation::kReadFile, path)) return error;
  std::unique_ptr<platform::ReadableFile> base;
  if (auto error = base_.open_for_reading(path, &base)) return error;
  *file = std::make_unique<Readable>(this, path, std::move(base));
  return std::nullopt;
}

std::optional<IoError> FaultInjectingFileSystem::create_spool_file(
    std::string_view name_prefix, std::unique_ptr<platform::SpoolFile>* file) {
  // An injected error means that the base is not asked and no spool entry comes into being.
  if (auto error = injected(Operation::kCreateSpool, kSpoolPath)) return error;
  std::unique_ptr<platform::SpoolFile> base;
  if (auto error = base_.create_spool_file(name_prefix, &base)) return error;
  *file = std::make_unique<Spool>(this, std::move(base));
  return std::nullopt;
}

std::optional<IoError> FaultInjectingFileSystem::create_file(const std::filesystem::path& path,
                                                             std::unique_ptr<WritableFile>* file) {
  // Logged ahead of the fault check, as for reads, so a test sees each attempt to create a file.
  creations_.push_back(path);
  if (auto error = injected(Operation::kCreateFile, path)) return error;
  std::unique_ptr<WritableFile> base;
  if (auto error = base_.create_file(path, &base)) return error;
  *file = std::make_unique<File>(this, path, std::move(base));
  return std::nullopt;
}

std::optional<IoError> FaultInjectingFileSystem::check_replaceable(
    const std::filesystem::path& path) {
  // A fault here can refuse a target that the base would accept.
  if (auto error = injected(Operation::kCheckReplaceable, path)) return error;
  return base_.check_replaceable(path);
}

}  // namespace converter::testing
