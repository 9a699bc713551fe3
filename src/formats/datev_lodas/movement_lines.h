#ifndef CONVERTER_FORMATS_DATEV_LODAS_MOVEMENT_LINES_H_
#define CONVERTER_FORMATS_DATEV_LODAS_MOVEMENT_LINES_H_

// The checks that ride on a file's movement lines, composed in one place:
// the lines LODAS books, found once and handed to each check in turn. A
// check is a small type of its own with a line() function; what it learns
// is kept only when the file is (see parse_file.cc).

#include <cstdint>
#include <string_view>

#include "formats/datev_lodas/line_cursor.h"
#include "formats/datev_lodas/line_faults.h"
#include "formats/datev_lodas/lodas_layout.h"
#include "formats/datev_lodas/periods.h"
#include "formats/datev_lodas/repeated_exports.h"

namespace converter::formats::datev_lodas {

/// Sorts one file's data lines. The data starts in a movement block; a line
/// that starts with "[" ends it, and "[Bewegungsdaten]" (trailing blanks
/// aside) starts one again. Blank lines and comment lines are no movement lines.
class MovementLines final : public LineSink {
 public:
  /// `first_line` is the data's first line's number in the file. `periods`
  /// may be null (the header describes no month); the checks must outlive this.
  MovementLines(const Layout& layout, std::uint64_t first_line, FilePeriods* periods,
                FileRepeats& repeats, FileLineFaults& faults)
      : comment_(layout.comment()),
        number_(first_line),
        periods_(periods),
        repeats_(repeats),
        faults_(faults) {}

  void line(std::string_view line) override;

 private:
  int comment_;
  std::uint64_t number_;
  bool in_movement_block_ = true;
  FilePeriods* periods_;
  FileRepeats& repeats_;
  FileLineFaults& faults_;
};

/// Whether a line that starts with "[" starts a movement block.
bool starts_movement_block(std::string_view line);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_MOVEMENT_LINES_H_
