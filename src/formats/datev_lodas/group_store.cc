#include "formats/datev_lodas/group_store.h"

#include <utility>

#include "formats/datev_lodas/byte_search.h"

namespace converter::formats::datev_lodas {

std::uint64_t count_entries(const EntryData& entry) {
  if (!entry.entries_) entry.entries_ = count_lines(entry.bytes());
  return *entry.entries_;
}

std::size_t GroupStore::Hash::operator()(const EntryHeaderView& view) const {
  KeyedHasher hasher(key.k0, key.k1);
  hasher.write_field(view.beraternummer);
  hasher.write_field(view.mandantennummer);
  hasher.write_field(view.header_bytes);
  return static_cast<std::size_t>(hasher.finish());
}

GroupStore::GroupStore(HashKey key) : map_(0, Hash{key}, Equal{}) {}

void GroupStore::insert(EntryHeader key) {
  Group group;
  group.first_appearance = inserted_++;
  map_.emplace(std::move(key), std::move(group));
}

void GroupStore::insert(EntryHeader key, EntryData first) {
  Group group;
  group.entries.push_back(std::move(first));
  group.first_appearance = inserted_;
  map_.emplace(std::move(key), std::move(group));
  ++inserted_;
}

Group* GroupStore::get_for_change(const EntryHeaderView& key) {
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

}  // namespace converter::formats::datev_lodas
