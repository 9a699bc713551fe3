#ifndef CONVERTER_FORMATS_DATEV_LODAS_GROUP_STORE_H_
#define CONVERTER_FORMATS_DATEV_LODAS_GROUP_STORE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/datev_lodas/entry_data.h"
#include "formats/datev_lodas/entry_header.h"
#include "formats/datev_lodas/keyed_hash.h"

namespace converter::formats::datev_lodas {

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
