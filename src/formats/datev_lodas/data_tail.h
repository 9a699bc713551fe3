#ifndef CONVERTER_FORMATS_DATEV_LODAS_DATA_TAIL_H_
#define CONVERTER_FORMATS_DATEV_LODAS_DATA_TAIL_H_

// The end of one file's data, and what a summary needs after it so that the
// next file's data starts a line of its own inside a data section.

#include <cstdint>
#include <string_view>

namespace converter::formats::datev_lodas {

/// The bytes that a summary file needs between the entry data `earlier` and
/// the entry data after it, so that the next file's first line starts a line
/// of its own inside a data section:
/// - a line break when `earlier` is not empty and does not end in LF;
/// - then the line "[Bewegungsdaten]" when `earlier` ends outside a data
///   section, that is when its last section line (a line that begins with "["
///   and ends with "]" apart from trailing blanks, tabs and CR) is another one,
///   such as notes after the data.
/// Line breaks follow `earlier`: LF when its last LF has no CR in front of it,
/// CR LF otherwise. Empty when nothing is needed. The view points to static
/// storage.
std::string_view separator_after(std::string_view earlier);

/// What separator_after needs to know of one file's data, gathered while the
/// data passes through in pieces of any size: the result for the pieces fed
/// so far is that of separator_after for their concatenation. Holds no data.
class DataTail {
 public:
  /// Takes the next piece of the data.
  void feed(std::string_view piece);
  /// The bytes to put between this data and the next file's.
  std::string_view separator() const;
  /// Whether the data ends in a line without LF.
  bool ends_open_line() const { return size_ > 0 && last_ != '\n'; }

 private:
  void feed_section_line(std::string_view part);
  void end_line();

  std::uint64_t size_ = 0;
  char last_ = 0;
  bool last_lf_after_cr_ = false;
  bool has_lf_ = false;
  // The line being read, when it begins with "[": whether it is a section
  // line, and whether it is still the data marker with nothing but CR after it.
  bool in_section_line_ = false;
  std::size_t marker_matched_ = 0;
  bool marker_so_far_ = false;
  bool only_cr_after_marker_ = false;
  char last_kept_ = 0;             // the line's last byte that is no trailing blank
  std::uint64_t kept_length_ = 0;  // the line's length without trailing blanks
  std::uint64_t line_length_ = 0;
  // The last complete section line: none, the marker, or another one.
  enum class Last { kNone, kMarker, kOther } last_section_ = Last::kNone;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_DATA_TAIL_H_
