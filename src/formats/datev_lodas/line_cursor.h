#ifndef CONVERTER_FORMATS_DATEV_LODAS_LINE_CURSOR_H_
#define CONVERTER_FORMATS_DATEV_LODAS_LINE_CURSOR_H_

// Whole lines out of data that arrives in pieces cut at any byte, for checks
// that look at one line at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace converter::formats::datev_lodas {

/// Takes the lines of one file's data, one at a time.
class LineSink {
 public:
  virtual ~LineSink() = default;
  /// One line without its LF and without a CR in front of the LF.
  virtual void line(std::string_view line) = 0;
};

/// Counts the LF bytes of the data and, with a sink, hands it every line:
/// a line within one piece as a view into it, a line across a cut from a copy
/// of its parts. The last line counts without a line break too.
class LineCursor {
 public:
  /// The most of one line that is carried over a cut. Checks look at the
  /// first fields of a line; a line this long is no LODAS line, and its
  /// rest is not kept, so that memory does not grow with a line's length.
  static constexpr std::size_t kMaxCarried = std::size_t{64} << 10;

  /// `sink` may be null: then only the LF bytes are counted.
  explicit LineCursor(LineSink* sink) : sink_(sink) {}

  void feed(std::string_view piece);
  /// Ends the data: hands on a last line without a line break.
  void finish();

  std::uint64_t lf_count() const { return lf_count_; }

 private:
  void carry(std::string_view part);
  void hand(std::string_view line);

  LineSink* sink_;
  std::uint64_t lf_count_ = 0;
  std::string carried_;
  // The carried line was cut at kMaxCarried: its end, a CR too, is not in it.
  bool cut_ = false;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_LINE_CURSOR_H_
