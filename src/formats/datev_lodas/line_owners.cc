#include "formats/datev_lodas/line_owners.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/allocator.h"

// xxHash's XXH3, compiled in from its one header, as for the copy fingerprint.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace converter::formats::datev_lodas {
namespace {

// The sample's bits are the tag's lowest; the slot is chosen by its highest,
// so that the sampled lines still spread over the whole table.
constexpr unsigned kMaxSampleBits = 16;

std::uint64_t mix(std::uint64_t x) {
  // splitmix64's finaliser: a different seed for each pair from one key.
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  return x;
}

}  // namespace

LineOwners::LineOwners(std::uint64_t seed, std::size_t capacity)
    : seed_(seed),
      capacity_(capacity == 0 ? 1 : capacity),
      // At most three quarters full: a lookup then probes a few slots, most
      // within one cache line.
      max_slots_(capacity_ + capacity_ / 3 + 1) {}

std::uint64_t LineOwners::pair_seed(std::string_view beraternummer,
                                    std::string_view mandantennummer) const {
  // Both are digits: the separator cannot belong to either.
  const std::uint64_t first =
      XXH3_64bits_withSeed(beraternummer.data(), beraternummer.size(), seed_);
  const std::uint64_t both =
      XXH3_64bits_withSeed(mandantennummer.data(), mandantennummer.size(), mix(first));
  return mix(both ^ seed_);
}

std::uint64_t LineOwners::other_hash(std::uint64_t pair_seed, std::string_view line) {
  return XXH3_64bits_withSeed(line.data(), line.size(), pair_seed);
}

void LineOwners::place(std::uint64_t entry) noexcept {
  std::size_t at = home(entry >> kOwnerBits);
  while (slots_[at] != 0) at = at + 1 == slot_count_ ? 0 : at + 1;
  slots_[at] = entry;
}

std::uint32_t LineOwners::add(std::uint64_t hash, std::uint32_t file) {
  if (slots_ == nullptr) grow();
  const std::uint64_t key = tag(hash);
  std::size_t at = home(key);
  for (;;) {
    const std::uint64_t entry = slots_[at];
    if (entry == 0) break;
    if (entry >> kOwnerBits == key) return static_cast<std::uint32_t>(entry & kOwnerMask);
    at = at + 1 == slot_count_ ? 0 : at + 1;
  }
  // A full table that samples no less keeps what it has.
  if (file == 0 || file > kMaxOwner || size_ >= capacity_) return file;
  if (4 * (size_ + 1) > 3 * slot_count_ && slot_count_ < max_slots_) {
    grow();
    at = home(key);
    while (slots_[at] != 0) at = at + 1 == slot_count_ ? 0 : at + 1;
  }
  slots_[at] = key << kOwnerBits | file;
  if (++size_ >= capacity_) sample_less();
  return file;
}

void LineOwners::grow() {
  // A table that starts small stays in the caches while a run has few
  // distinct lines, as most runs have; it doubles up to the lines it keeps.
  constexpr std::size_t kFirstSlots = 4096;
  // From an eighth of the largest table on, straight to it: while the lines
  // move, both tables are held, and the run's memory peaks here.
  const std::size_t count = slots_ == nullptr               ? std::min(kFirstSlots, max_slots_)
                            : 8 * slot_count_ >= max_slots_ ? max_slots_
                                                            : 2 * slot_count_;
  const std::size_t bytes = count * sizeof(std::uint64_t);
  const bool large = bytes >= platform::kLargePageSize;
  std::unique_ptr<void, Free> memory(
      std::calloc(bytes + (large ? platform::kLargePageSize : 0), 1));
  if (!memory) throw std::bad_alloc();
  char* start = static_cast<char*>(memory.get());
  if (large) {
    // Lookups land anywhere in the table: in small pages, most of them also
    // missed the address cache.
    start += (platform::kLargePageSize -
              reinterpret_cast<std::uintptr_t>(start) % platform::kLargePageSize) %
             platform::kLargePageSize;
    platform::prefer_large_pages(start, bytes);
  }
  std::uint64_t* const old = slots_;
  const std::size_t old_count = slot_count_;
  slots_ = reinterpret_cast<std::uint64_t*>(start);
  slot_count_ = count;
  for (std::size_t i = 0; i < old_count; ++i) {
    if (old[i] != 0) place(old[i]);
  }
  memory_ = std::move(memory);
}

template <typename Keep>
void LineOwners::retain(Keep keep) noexcept {
  if (slots_ == nullptr) return;
  std::size_t empty = slot_count_;
  for (std::size_t i = 0; i < slot_count_; ++i) {
    std::uint64_t& entry = slots_[i];
    if (entry != 0 && !keep(entry)) {
      entry = 0;
      --size_;
    }
    if (entry == 0 && empty == slot_count_) empty = i;
  }
  if (empty == slot_count_) return;
  // From an empty slot on, so that no run of slots is split at the table's
  // end: each entry moves back to the first free slot from its home, which
  // is where a lookup stops.
  for (std::size_t k = 1, at = empty; k <= slot_count_; ++k) {
    at = at + 1 == slot_count_ ? 0 : at + 1;
    const std::uint64_t entry = slots_[at];
    if (entry == 0) continue;
    slots_[at] = 0;
    place(entry);
  }
}

void LineOwners::sample_less() noexcept {
  while (size_ >= capacity_ && sample_bits_ < kMaxSampleBits) {
    ++sample_bits_;
    sample_mask_ = (std::uint64_t{1} << sample_bits_) - 1;
    retain([&](std::uint64_t entry) { return ((entry >> kOwnerBits) & sample_mask_) == 0; });
  }
}

void LineOwners::forget(std::uint32_t file) noexcept {
  retain([&](std::uint64_t entry) { return (entry & kOwnerMask) != file; });
}

}  // namespace converter::formats::datev_lodas
