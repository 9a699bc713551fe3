#ifndef CONVERTER_FORMATS_DATEV_LODAS_MOVEMENT_LINES_H_
#define CONVERTER_FORMATS_DATEV_LODAS_MOVEMENT_LINES_H_

// The checks that ride on a file's movement lines: the lines LODAS books,
// found in the data and handed to each check in turn. A check is a small
// type of its own with a line() function; what it learns is kept only when
// the file is (see parse_file.cc).

#include <cstdint>
#include <string_view>

#include "formats/datev_lodas/line_cursor.h"
#include "formats/datev_lodas/line_faults.h"
#include "formats/datev_lodas/lodas_layout.h"
#include "formats/datev_lodas/periods.h"
#include "formats/datev_lodas/repeated_exports.h"

namespace converter::formats::datev_lodas {

/// Whether a line that starts with "[" starts a movement block.
bool starts_movement_block(std::string_view line);

/// Sorts one file's data lines and hands each movement line, with its number
/// in the file, to `Checks` (a type with line(std::string_view, std::uint64_t)).
/// The data starts in a movement block; a line that starts with "[" ends it,
/// and "[Bewegungsdaten]" (trailing blanks aside) starts one again. Blank
/// lines and comment lines are no movement lines. A template, so that the
/// checks are compiled into the one call per line.
template <typename Checks>
class MovementLines final : public LineSink {
 public:
  /// `first_line` is the data's first line's number in the file; `checks`
  /// must outlive this.
  MovementLines(const Layout& layout, std::uint64_t first_line, Checks& checks)
      : comment_(layout.comment()), number_(first_line), checks_(checks) {}

  void line(std::string_view line) override {
    const std::uint64_t number = number_++;
    if (line.empty()) return;
    const char first = line.front();
    if (first == '[') {
      in_movement_block_ = starts_movement_block(line);
      return;
    }
    if (!in_movement_block_ || static_cast<unsigned char>(first) == comment_) return;
    if ((first == ' ' || first == '\t') && trim_blanks(line).empty()) return;
    checks_.line(line, number);
  }

 private:
  int comment_;
  std::uint64_t number_;
  bool in_movement_block_ = true;
  Checks& checks_;
};

/// Every check of a file's lines, one after another on each line while it is
/// in the cache. (The months and the line faults on the other thread, after
/// the spool, took S2 half again as much CPU time and 7% more wall time: that
/// thread read each line again, from the other core's cache.)
class AllLineChecks {
 public:
  /// `periods` may be null (the header describes no month); the checks must
  /// outlive this.
  AllLineChecks(FilePeriods* periods, FileRepeats& repeats, FileLineFaults& faults)
      : periods_(periods), repeats_(repeats), faults_(faults) {}

  void line(std::string_view line, std::uint64_t number) {
    if (periods_ != nullptr) periods_->line(line);
    repeats_.line(line);
    faults_.line(line, number);
  }

 private:
  FilePeriods* periods_;
  FileRepeats& repeats_;
  FileLineFaults& faults_;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_MOVEMENT_LINES_H_
