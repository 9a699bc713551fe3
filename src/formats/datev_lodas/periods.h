#ifndef CONVERTER_FORMATS_DATEV_LODAS_PERIODS_H_
#define CONVERTER_FORMATS_DATEV_LODAS_PERIODS_H_

// The accounting months in the data of each adviser and client. An export
// carries one month; last month's export left in the folder brings a second
// one into this month's summary, to be paid again. Kept per pair of numbers
// across all headers of the pair, in a bounded amount of memory.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/datev_lodas/line_cursor.h"
#include "formats/datev_lodas/lodas_layout.h"

namespace converter::formats::datev_lodas {

/// One accounting month of a pair: its lines and the files they came from.
struct Period {
  std::string text;
  std::uint64_t entries = 0;
  std::uint64_t files = 0;
  /// The first files, in walk order; the others are counted only.
  std::vector<std::string> shown;
};

/// The months of one adviser and client pair, in the order first seen.
struct PairPeriods {
  std::string beraternummer;
  std::string mandantennummer;
  std::vector<Period> periods;
};

/// The months in one file's data lines, as its lines come by. Bounded: of
/// months the pair does not have yet, only as many as it may still keep.
class FilePeriods final : public LineCheck {
 public:
  /// `known` is the pair's months so far, or null for a new pair; it must
  /// not change while this file is read.
  FilePeriods(const Layout& layout, const PairPeriods* known);

  void line(std::string_view line) override;
  KnownStarts* known_starts() override { return &known_starts_; }

 private:
  friend class Periods;

  /// The counter of `period`, or null when the pair has no room for it.
  std::uint64_t* counter(std::string_view period);

  const Layout& layout_;
  const PairPeriods* known_;
  // Lines are counted only inside a movement block; the data starts in one.
  bool in_movement_block_ = true;
  // Lines per month of `known_`, by its index there.
  std::vector<std::uint64_t> known_entries_;
  // Months new to the pair, in the order first seen.
  std::vector<Period> fresh_;
  std::size_t fresh_room_;
  // Starts of lines whose month is settled: the cursor counts them itself.
  KnownStarts known_starts_;
};

class Periods {
 public:
  /// Months kept per pair: one more than are listed, so that "more than 12"
  /// is known without keeping more.
  static constexpr std::size_t kKept = 13;
  static constexpr std::size_t kListed = 12;
  /// Files named per month.
  static constexpr std::size_t kShownFiles = 3;

  /// The pair's months so far, or null if no file of the pair has parsed.
  const PairPeriods* find(std::string_view beraternummer, std::string_view mandantennummer) const;

  /// Takes note of a file of the pair that parsed, at `path`, with the months
  /// that `file` found in it (null: its header describes no month field).
  void add(std::string_view beraternummer, std::string_view mandantennummer,
           const FilePeriods* file, std::string_view path);

  /// The pairs in the order they first appeared, with their months.
  const std::deque<PairPeriods>& pairs() const { return pairs_; }
  /// Whether some pair has data of two months or more.
  bool any_mixed() const;

  /// The warnings for the end of a run: for each pair with two months or
  /// more, a line naming them and one line per listed month with its files.
  std::vector<std::string> records() const;

 private:
  static std::string pair_key(std::string_view beraternummer, std::string_view mandantennummer);

  std::deque<PairPeriods> pairs_;
  std::unordered_map<std::string, std::size_t> index_;
};

/// "<a>, <b>, <c> and <r> more file(s)" for a month's files.
std::string period_files_text(const Period& period);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_PERIODS_H_
