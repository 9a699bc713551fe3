#ifndef CONVERTER_FORMATS_DATEV_LODAS_LINE_OWNERS_H_
#define CONVERTER_FORMATS_DATEV_LODAS_LINE_OWNERS_H_

// Which file first had each movement line, by the line's hash: a corrected
// re-export beside the first export shares most of its lines with it. One
// table for the whole run, in a fixed amount of memory: exact up to
// kExactLines distinct lines, and beyond that a uniform sample of them,
// chosen by the hash, so that a share of lines is still estimated well.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace converter::formats::datev_lodas {

class LineOwners {
 public:
  /// Distinct lines kept before the table samples.
  static constexpr std::size_t kExactLines = std::size_t{1} << 20;
  /// Files that may own lines; a file after them only looks lines up.
  static constexpr std::uint32_t kMaxOwner = (std::uint32_t{1} << 24) - 1;

  /// `seed` keys the hashes, so that no input can be made to collide.
  /// `capacity` is the number of distinct lines kept exactly (tests make it small).
  explicit LineOwners(std::uint64_t seed, std::size_t capacity = kExactLines);

  /// The seed for the lines of one adviser and client: the same line of
  /// two clients is two lines.
  std::uint64_t pair_seed(std::string_view beraternummer, std::string_view mandantennummer) const;
  /// The hash of one movement line, without its line break.
  static std::uint64_t hash(std::uint64_t pair_seed, std::string_view line) {
#if defined(__SIZEOF_INT128__)
    // Most lines are 16 to 64 bytes long: for them a keyed multiply-and-fold
    // chain over 16 bytes at a time, as wyhash does, at a third of XXH3's
    // instructions for a line (the line checks cost a line each). A collision
    // costs no data: at most a warning too many or too few.
    const std::size_t size = line.size();
    if (size >= 16 && size <= 64) {
      const char* const bytes = line.data();
      std::uint64_t state = pair_seed;
      for (std::size_t at = 0; size - at > 16; at += 16) {
        state = multiply_fold(word_at(bytes + at) ^ kOdd, word_at(bytes + at + 8) ^ state);
      }
      const std::uint64_t last =
          multiply_fold(word_at(bytes + size - 16) ^ kOdd, word_at(bytes + size - 8) ^ state);
      return multiply_fold(kOdd ^ size, last);
    }
#endif
    return other_hash(pair_seed, line);
  }

  /// Whether the line with `hash` takes part: every line until the table
  /// is full, then a half, a quarter, ... of them.
  bool sampled(std::uint64_t hash) const { return (tag(hash) & sample_mask_) == 0; }

  /// The owner of a sampled line: the file that had it first, or `file`
  /// (1 to kMaxOwner), which becomes its owner if the line is new.
  std::uint32_t owner(std::uint64_t hash, std::uint32_t file) {
    // Inline while the line is known, as nearly every line of a re-export
    // and every repeated line is; a new line goes the long way.
    if (slots_ != nullptr) {
      const std::uint64_t key = tag(hash);
      for (std::size_t at = home(key);; at = at + 1 == slot_count_ ? 0 : at + 1) {
        const std::uint64_t entry = slots_[at];
        if (entry == 0) break;
        if (entry >> kOwnerBits == key) return static_cast<std::uint32_t>(entry & kOwnerMask);
      }
    }
    return add(hash, file);
  }

  /// Asks the memory for the slot of `hash` ahead of owner().
  void prefetch(std::uint64_t hash) const {
    if (slots_ != nullptr) __builtin_prefetch(&slots_[home(tag(hash))]);
  }

  /// Forgets the lines that `file` had first: its data was taken back.
  void forget(std::uint32_t file) noexcept;

  /// How many of the possible lines take part, as a power of two: 0 while exact.
  unsigned sample_bits() const { return sample_bits_; }
  std::size_t size() const { return size_; }

 private:
  // A slot holds the hash's top 40 bits and the owner in the low 24 bits;
  // 0 is an empty slot (owners start at 1).
  static constexpr unsigned kOwnerBits = 24;
  static constexpr std::uint64_t kOwnerMask = (std::uint64_t{1} << kOwnerBits) - 1;
#if defined(__SIZEOF_INT128__)
  static constexpr std::uint64_t kOdd = 0xE7037ED1A0B428DBu;
  static std::uint64_t multiply_fold(std::uint64_t a, std::uint64_t b) {
    // The compiler's 128-bit integer, which ISO C++ lacks.
    __extension__ typedef unsigned __int128 Product;
    const Product product = static_cast<Product>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }
  static std::uint64_t word_at(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }
#endif
  /// XXH3, for lines outside 16 to 64 bytes and where there is no 128-bit product.
  static std::uint64_t other_hash(std::uint64_t pair_seed, std::string_view line);
  /// owner() of a line that is not in the table.
  std::uint32_t add(std::uint64_t hash, std::uint32_t file);
  static std::uint64_t tag(std::uint64_t hash) { return hash >> kOwnerBits; }
  std::size_t home(std::uint64_t tag) const {
    // The tag's top 32 bits scaled to the table, without a division.
    return static_cast<std::size_t>(((tag >> 8) * static_cast<std::uint64_t>(slot_count_)) >> 32);
  }
  /// Moves the lines into a table of twice the slots (the first table: a small one).
  void grow();
  void place(std::uint64_t entry) noexcept;
  /// Keeps only the slots for which `keep` holds, each where a lookup finds it.
  template <typename Keep>
  void retain(Keep keep) noexcept;
  /// Halves the share of lines that take part, and drops those that no longer do.
  void sample_less() noexcept;

  struct Free {
    void operator()(void* memory) const { std::free(memory); }
  };

  std::uint64_t seed_;
  std::size_t capacity_;
  std::size_t max_slots_;
  std::size_t slot_count_ = 0;
  // Allocated at the first line; aligned to a large page once it is as large.
  std::unique_ptr<void, Free> memory_;
  std::uint64_t* slots_ = nullptr;
  std::size_t size_ = 0;
  unsigned sample_bits_ = 0;
  std::uint64_t sample_mask_ = 0;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_LINE_OWNERS_H_
