#ifndef CONVERTER_FORMATS_DATEV_LODAS_GROUP_STORE_H_
#define CONVERTER_FORMATS_DATEV_LODAS_GROUP_STORE_H_

// The grouping of LODAS data: the key (EntryHeader), one file's data section
// (EntryData) with its entry count, the group, and the store of all groups.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/datev_lodas/keyed_hash.h"
#include "platform/file_system.h"

namespace converter::formats::datev_lodas {

/// A borrowed view of a grouping key, so that a look-up needs no copy of the
/// header bytes.
struct EntryHeaderView {
  std::string_view beraternummer;
  std::string_view mandantennummer;
  std::string_view header_bytes;

  friend bool operator==(const EntryHeaderView&, const EntryHeaderView&) = default;
};

/// The grouping key of LODAS data: adviser number, client number (digit texts as
/// they stand, leading zeros kept) and the exact header bytes in front of the
/// data section marker. Equality compares all three fields byte for byte.
struct EntryHeader {
  std::string beraternummer;
  std::string mandantennummer;
  std::string header_bytes;

  static EntryHeader from_view(const EntryHeaderView& view) {
    return {std::string(view.beraternummer), std::string(view.mandantennummer),
            std::string(view.header_bytes)};
  }

  EntryHeaderView view() const { return {beraternummer, mandantennummer, header_bytes}; }

  /// "Beraternummer: <beraternummer>; Mandantennummer: <mandantennummer>"; the
  /// header bytes are not shown, so unequal keys can display alike.
  std::string display() const;

  friend bool operator==(const EntryHeader&, const EntryHeader&) = default;
};

/// The data section of one input file, as raw bytes. It keeps the file's own
/// buffer alive and views the section inside it, so the content is held in
/// memory once and never copied. Move-only.
class EntryData {
 public:
  /// `entries`, when given, is the number of lines of the data section,
  /// counted by the parser; otherwise the first count_entries() counts them.
  EntryData(platform::FileContent content, std::size_t offset,
            std::optional<std::uint64_t> entries = std::nullopt)
      : content_(std::move(content)), offset_(offset), entries_(entries) {}

  std::string_view bytes() const { return content_.view().substr(offset_); }

 private:
  friend std::uint64_t count_entries(const EntryData& entry);

  platform::FileContent content_;
  std::size_t offset_;
  // Counted once, by the parser or at the first use: the statistics and the
  // writer visit every file again, and reading the whole input from memory
  // three more times for the same number cost a third of a run's CPU time.
  // The data never changes.
  mutable std::optional<std::uint64_t> entries_;
};

/// The number of entries: the lines of the data section, a last line without
/// a line break included (count_lines).
std::uint64_t count_entries(const EntryData& entry);

/// The entry data of one group, in the order in which they were added, and the
/// group's rank by first appearance (0 for the first group ever inserted).
struct Group {
  std::vector<EntryData> entries;
  std::uint64_t first_appearance = 0;
};

/// The group store: the groups in the order of their first appearance, and an
/// index from key to group. Iterating gives the same order on every run for
/// the same input, so logs and the summary files written before a failure can
/// be compared between runs. The index's hash is keyed with a random key per
/// store, against keys crafted to collide. Groups are only ever added.
class GroupStore {
  struct Hash {
    HashKey key;
    std::size_t operator()(const EntryHeaderView& view) const;
  };
  // The index refers to keys inside `groups_`, whose elements never move: a
  // deque keeps its elements in place when it grows at the end.
  using Groups = std::deque<std::pair<const EntryHeader, Group>>;
  using Index = std::unordered_map<EntryHeaderView, std::size_t, Hash>;

 public:
  using const_iterator = Groups::const_iterator;

  explicit GroupStore(HashKey key = HashKey::random());

  bool contains(const EntryHeaderView& key) const { return index_.find(key) != index_.end(); }

  /// Adds a new group with an empty list; the key must not be present yet.
  void insert(EntryHeader key);
  /// Adds a new group whose list holds `first`; the key must not be present
  /// yet. Changes nothing if it fails for lack of memory.
  void insert(EntryHeader key, EntryData first);

  /// The group with an equal key, or nullptr.
  Group* get_for_change(const EntryHeaderView& key);

  std::size_t size() const { return groups_.size(); }
  bool empty() const { return groups_.empty(); }
  /// Groups in the order of their first appearance.
  const_iterator begin() const { return groups_.begin(); }
  const_iterator end() const { return groups_.end(); }

 private:
  void insert(EntryHeader key, std::vector<EntryData> entries);

  Groups groups_;
  Index index_;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_GROUP_STORE_H_
