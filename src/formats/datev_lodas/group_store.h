#ifndef CONVERTER_FORMATS_DATEV_LODAS_GROUP_STORE_H_
#define CONVERTER_FORMATS_DATEV_LODAS_GROUP_STORE_H_

#include <cstddef>
#include <cstdint>
#include <unordered_map>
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

/// The group store: a hash map from EntryHeader to its group. The hash is keyed
/// with a random key chosen per store, so the iteration order follows neither
/// the keys nor insertion and may change from run to run; it is stable while
/// the store is not changed. Groups are only ever added.
class GroupStore {
  struct Hash {
    using is_transparent = void;
    HashKey key;
    std::size_t operator()(const EntryHeaderView& view) const;
    std::size_t operator()(const EntryHeader& header) const { return (*this)(header.view()); }
  };
  struct Equal {
    using is_transparent = void;
    static EntryHeaderView as_view(const EntryHeaderView& view) { return view; }
    static EntryHeaderView as_view(const EntryHeader& header) { return header.view(); }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return as_view(a) == as_view(b);
    }
  };
  using Map = std::unordered_map<EntryHeader, Group, Hash, Equal>;

 public:
  using const_iterator = Map::const_iterator;

  explicit GroupStore(HashKey key = HashKey::random());

  bool contains(const EntryHeaderView& key) const { return map_.find(key) != map_.end(); }

  /// Adds a new group with an empty list; the key must not be present yet.
  void insert(EntryHeader key);
  /// Adds a new group whose list holds `first`; the key must not be present
  /// yet. Changes nothing if it fails for lack of memory.
  void insert(EntryHeader key, EntryData first);

  /// The group with an equal key, or nullptr.
  Group* get_for_change(const EntryHeaderView& key);

  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }

 private:
  Map map_;
  std::uint64_t inserted_ = 0;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_GROUP_STORE_H_
