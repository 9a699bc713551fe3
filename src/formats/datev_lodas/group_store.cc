/*
 * Keeps the groups in a deque in insertion order, with a hash index from key views to positions.
 * The views borrow the deque's own keys, so insertion fills the deque first and removal clears the
 * index first.
 */
#include "formats/datev_lodas/group_store.h"

#include <utility>

namespace converter::formats::datev_lodas {

std::string EntryHeader::display() const {
  std::string text = "Beraternummer: ";
  text += beraternummer;
  text += "; Mandantennummer: ";
  text += mandantennummer;
  return text;
}

std::size_t GroupStore::Hash::operator()(const EntryHeaderView& view) const {
  KeyedHasher hasher(key.k0, key.k1);
  hasher.write_field(view.beraternummer);
  hasher.write_field(view.mandantennummer);
  hasher.write_field(view.header_bytes);
  return static_cast<std::size_t>(hasher.finish());
}

GroupStore::GroupStore(HashKey key) : index_(0, Hash{key}) {}

Group& GroupStore::insert(EntryHeader key) {
  const std::size_t position = groups_.size();
  groups_.emplace_back(std::move(key), Group{});
  groups_.back().second.first_appearance = position;
  try {
    // The view must come from the stored key: the parameter has been moved from and ends with this
    // call.
    index_.emplace(groups_.back().first.view(), position);
  } catch (...) {
    // Out of memory for the index: the store stays as it was.
    groups_.pop_back();
    throw;
  }
  return groups_.back().second;
}

// Needs a non-empty store, since back() on an empty deque is undefined.
void GroupStore::remove_last() {
  index_.erase(groups_.back().first.view());
  groups_.pop_back();
}

Group* GroupStore::get_for_change(const EntryHeaderView& key) {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &groups_[it->second].second;
}

}  // namespace converter::formats::datev_lodas
