#ifndef CONVERTER_FORMATS_DATEV_LODAS_SAME_DATA_H_
#define CONVERTER_FORMATS_DATEV_LODAS_SAME_DATA_H_

// Finds files whose data section is a copy of an earlier file's: the same
// export saved twice would otherwise reach LODAS twice, and its payroll
// lines be paid twice. Keeps a small record per file, never the data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// xxHash's XXH3, compiled into this program from its one header (no library
// to link or ship): a vetted 128-bit streaming hash, seeded per run.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace converter::formats::datev_lodas {

/// A false "same data" needs two different data sections with the same two
/// numbers and the same size to agree in all 128 bits of XXH3: for n such
/// sections a chance of about n^2 / 2^129. Data made on purpose to collide
/// could give a false warning; it never changes what is merged.
struct Hash128 {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

/// What identifies one file's data section: its hash, its size and whether
/// it holds anything but blanks, taken as the data streams through.
class DataFingerprint {
 public:
  explicit DataFingerprint(std::uint64_t seed) { XXH3_128bits_reset_withSeed(&hash_, seed); }

  void feed(std::string_view piece) {
    XXH3_128bits_update(&hash_, piece.data(), piece.size());
    size_ += piece.size();
    // Stops looking at the first byte that is not blank: at once, as a rule.
    if (!has_content_) has_content_ = piece.find_first_not_of(" \t\r\n") != std::string_view::npos;
  }

  /// The hash of every byte fed so far; feeding may go on after it.
  Hash128 hash() const {
    const XXH128_hash_t hash = XXH3_128bits_digest(&hash_);
    return {hash.low64, hash.high64};
  }
  std::uint64_t size() const { return size_; }
  /// Whether a byte other than CR, LF, space and tab came by.
  bool has_content() const { return has_content_; }

 private:
  // Zeroed first: the reset looks at the seed held before. Holds no pointer
  // when seeded, so a copy is a fingerprint of its own.
  XXH3_state_t hash_{};
  std::uint64_t size_ = 0;
  bool has_content_ = false;
};

/// The parsed files' data sections by adviser and client number. A file
/// whose data equals an earlier one's, with the same two numbers, is a copy
/// (its header may differ); data of blanks only is never one.
class SameData {
 public:
  /// Copies named for the notice at the end of a run; the rest are counted.
  static constexpr std::size_t kListed = 10;

  struct Copy {
    std::string path;
    std::string earlier;
  };

  /// `seed` keys the data's hash, so that its values differ between runs.
  explicit SameData(std::uint64_t seed) : seed_(seed) {}

  /// A fingerprint for the next file's data.
  DataFingerprint fingerprint() const { return DataFingerprint(seed_); }

  /// Takes note of a file that parsed, at `path`. Returns the path of the
  /// first file with the same numbers and data, if there was one.
  std::optional<std::string_view> add(std::string beraternummer, std::string mandantennummer,
                                      const DataFingerprint& data, std::string_view path);

  /// The number of copies found.
  std::uint64_t copies() const { return copies_; }
  /// The first kListed of them, in the order they were found.
  const std::vector<Copy>& listed() const { return listed_; }

 private:
  struct Key {
    Hash128 hash;
    std::uint64_t size = 0;
    std::string beraternummer;
    std::string mandantennummer;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    // The data's hash is keyed and spread already.
    std::size_t operator()(const Key& key) const {
      return static_cast<std::size_t>(key.hash.low ^ key.size);
    }
  };

  std::uint64_t seed_;
  /// The first file's path for each data.
  std::unordered_map<Key, std::string, KeyHash> first_;
  std::uint64_t copies_ = 0;
  std::vector<Copy> listed_;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_SAME_DATA_H_
