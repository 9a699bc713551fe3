#ifndef CONVERTER_FORMATS_DATEV_LODAS_DATA_STREAM_H_
#define CONVERTER_FORMATS_DATEV_LODAS_DATA_STREAM_H_

// What rides on one file's data on its way to the summary, so that no byte
// is read twice: its line count, its end, its fingerprint, and the lines for
// the checks.

#include <cstdint>
#include <string_view>

#include "formats/datev_lodas/data_tail.h"
#include "formats/datev_lodas/line_cursor.h"
#include "formats/datev_lodas/same_data.h"

namespace converter::formats::datev_lodas {

class DataStream {
 public:
  /// `lines` may be null; it must outlive the stream.
  DataStream(const DataFingerprint& fingerprint, LineSink* lines)
      : cursor_(lines), fingerprint_(fingerprint) {}

  /// Takes the next piece of the data, cut anywhere.
  void feed(std::string_view piece) {
    // The hash first: it streams through the piece, which may lie in the
    // other core's cache, and leaves it in this one's for the line scan.
    fingerprint_.feed(piece);
    cursor_.feed(piece);
    tail_.feed(piece);
  }

  /// Ends the data and returns its number of lines, a last line without a
  /// line break included.
  std::uint64_t finish() {
    cursor_.finish();
    return cursor_.lf_count() + (tail_.ends_open_line() ? 1 : 0);
  }

  const DataTail& tail() const { return tail_; }
  const DataFingerprint& fingerprint() const { return fingerprint_; }

 private:
  LineCursor cursor_;
  DataTail tail_;
  DataFingerprint fingerprint_;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_DATA_STREAM_H_
