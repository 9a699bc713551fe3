#include "formats/datev_lodas/group_store.h"

#include <utility>

#include "formats/datev_lodas/byte_search.h"

namespace converter::formats::datev_lodas {

std::string EntryHeader::display() const {
  std::string text = "Beraternummer: ";
  text += beraternummer;
  text += "; Mandantennummer: ";
  text += mandantennummer;
  return text;
}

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

GroupStore::GroupStore(HashKey key) : index_(0, Hash{key}) {}

void GroupStore::insert(EntryHeader key) { insert(std::move(key), std::vector<EntryData>{}); }

void GroupStore::insert(EntryHeader key, EntryData first) {
  std::vector<EntryData> entries;
  entries.push_back(std::move(first));
  insert(std::move(key), std::move(entries));
}

void GroupStore::insert(EntryHeader key, std::vector<EntryData> entries) {
  const std::size_t position = groups_.size();
  groups_.emplace_back(std::move(key), Group{std::move(entries), position});
  try {
    index_.emplace(groups_.back().first.view(), position);
  } catch (...) {
    // Out of memory for the index: the store stays as it was.
    groups_.pop_back();
    throw;
  }
}

Group* GroupStore::get_for_change(const EntryHeaderView& key) {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &groups_[it->second].second;
}

}  // namespace converter::formats::datev_lodas
