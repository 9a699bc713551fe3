#ifndef CONVERTER_FORMATS_DATEV_LODAS_GROUP_STORE_H_
#define CONVERTER_FORMATS_DATEV_LODAS_GROUP_STORE_H_

// The grouping of LODAS data: the key (EntryHeader), the group, and the store
// of all groups.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/datev_lodas/data_tail.h"
#include "formats/datev_lodas/keyed_hash.h"
#include "formats/datev_lodas/lodas_layout.h"
#include "formats/datev_lodas/summary_spool.h"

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

/// One group: what the statistics and the writer need of its files, the
/// data on its way to the summary, and the group's rank by first appearance
/// (0 for the first group ever inserted).
struct Group {
  /// The lines of all its files' data sections, a last line without a line
  /// break included.
  std::uint64_t entries = 0;
  /// The files whose data it holds.
  std::uint64_t files = 0;
  /// The end of the last file's data, which decides the separator in front of
  /// the next file's.
  DataTail last_data;
  GroupSpool spool;
  std::uint64_t first_appearance = 0;
  /// How the data lines of its header are laid out, read once per group.
  Layout layout;
};

/// The number of entries of a group: the lines of its files' data sections.
inline std::uint64_t count_entries(const Group& group) { return group.entries; }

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

  /// Adds a new, empty group; the key must not be present yet. Changes
  /// nothing if it fails for lack of memory.
  Group& insert(EntryHeader key);

  /// Removes the group inserted last, as if it had never been inserted.
  void remove_last();

  /// The group with an equal key, or nullptr.
  Group* get_for_change(const EntryHeaderView& key);

  std::size_t size() const { return groups_.size(); }
  bool empty() const { return groups_.empty(); }
  /// Groups in the order of their first appearance.
  const_iterator begin() const { return groups_.begin(); }
  const_iterator end() const { return groups_.end(); }
  Groups::iterator begin() { return groups_.begin(); }
  Groups::iterator end() { return groups_.end(); }

 private:
  Groups groups_;
  Index index_;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_GROUP_STORE_H_
