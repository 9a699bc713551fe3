#ifndef CONVERTER_FORMATS_DATEV_LODAS_REPEATED_EXPORTS_H_
#define CONVERTER_FORMATS_DATEV_LODAS_REPEATED_EXPORTS_H_

// Files that repeat most movement lines of one earlier file of the same
// adviser and client: an export made again after a correction, left beside
// the first one. Their data differs, so they are no copies, and their month
// is the same; merged, every unchanged line would be paid twice. Branch
// exports name other employees or other values, and an export of additions
// shares nothing, so more than half of the lines is a sure sign.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/datev_lodas/line_owners.h"

namespace converter::formats::datev_lodas {

/// The movement lines of one file, and which earlier files had them first.
class FileRepeats {
 public:
  /// Lines of the pair keyed by `pair_seed` (LineOwners::pair_seed); the
  /// file's lines become `file`'s where they are new.
  FileRepeats(LineOwners& owners, std::uint64_t pair_seed, std::uint32_t file)
      : owners_(owners), pair_seed_(pair_seed), file_(file) {}

  /// One movement line, without its line break.
  void line(std::string_view line) {
    const std::uint64_t hash = LineOwners::hash(pair_seed_, line);
    if (!owners_.sampled(hash)) return;
    // Looked up a batch at a time, in order: the table is larger than the
    // caches, and the batch's slots are fetched from memory side by side.
    owners_.prefetch(hash);
    batch_[batched_++] = hash;
    if (batched_ == kBatch) look_up();
  }
  /// Ends the file's lines.
  void finish() { look_up(); }

  /// After finish(): the earlier file that holds more than half of the lines that took part,
  /// and that share in percent, rounded down.
  struct Majority {
    std::uint32_t file = 0;
    std::uint64_t percent = 0;
  };
  std::optional<Majority> majority() const;

  /// Whether some line became this file's.
  bool took_lines() const { return took_lines_; }
  std::uint32_t file() const { return file_; }

 private:
  static constexpr std::size_t kBatch = 16;

  void look_up() {
    for (std::size_t i = 0; i < batched_; ++i) {
      ++lines_;
      const std::uint32_t owner = owners_.owner(batch_[i], file_);
      if (owner == file_) {
        took_lines_ = true;
      } else {
        count(owner);
      }
    }
    batched_ = 0;
  }

  void count(std::uint32_t owner) {
    // A re-export's lines come mostly from one file: its counter first.
    if (owner != last_owner_) {
      last_count_ = &shared_[owner];
      last_owner_ = owner;
    }
    ++*last_count_;
  }

  LineOwners& owners_;
  std::uint64_t pair_seed_;
  std::uint32_t file_;
  std::uint64_t batch_[kBatch];
  std::size_t batched_ = 0;
  std::uint64_t lines_ = 0;
  bool took_lines_ = false;
  // Lines per earlier file; references to them stay valid as it grows.
  std::unordered_map<std::uint32_t, std::uint64_t> shared_;
  std::uint32_t last_owner_ = 0;
  std::uint64_t* last_count_ = nullptr;
};

/// The run's files that repeat an earlier file, and the paths of the files
/// that own lines, by their number.
class RepeatedExports {
 public:
  /// Files named for the notice at the end of a run; the rest are counted.
  static constexpr std::size_t kListed = 10;

  struct Repeat {
    std::string path;
    std::string earlier;
    std::uint64_t percent = 0;
  };

  /// The number the next file's lines are owned by.
  std::uint32_t next_file() const;

  /// What one file adds, made ready to be kept.
  class Note {
   public:
    Note() = default;

   private:
    friend class RepeatedExports;
    std::string path_;
    bool owns_ = false;
    std::optional<Repeat> repeat_;
  };
  /// Makes ready the note of the file at `path` that `file` looked at.
  /// Only this may fail.
  Note prepare(const FileRepeats& file, std::string_view path);
  /// Keeps the note; returns the repeat to name under the file, if any. A
  /// copy (`copy`) is no repeat: it is named as a copy.
  const Repeat* keep(Note& note, bool copy) noexcept;

  std::uint64_t files() const { return files_; }
  const std::vector<Repeat>& listed() const { return listed_; }

 private:
  // Index 0 is no file: owners start at 1.
  std::vector<std::string> paths_ = std::vector<std::string>(1);
  std::uint64_t files_ = 0;
  std::vector<Repeat> listed_;
  Repeat last_;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_REPEATED_EXPORTS_H_
