#ifndef CONVERTER_FORMATS_DATEV_LODAS_LODAS_LAYOUT_H_
#define CONVERTER_FORMATS_DATEV_LODAS_LODAS_LAYOUT_H_

// How the data lines of one LODAS header are laid out: the separator, the
// quote, the comment sign, and for each record number the field that holds
// the line's accounting month. Read once per group from its header bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace converter::formats::datev_lodas {

class Layout {
 public:
  static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

  /// The layout that `header` (the bytes in front of the data marker) gives;
  /// the defaults where it says nothing.
  static Layout from_header(std::string_view header);

  char separator() const { return separator_; }
  char quote() const { return quote_; }
  /// The comment sign, or -1 when there is none.
  int comment() const { return comment_; }
  /// Whether any record has a field for the accounting month.
  bool has_period_field() const { return has_period_field_; }

  /// The accounting month of one data line: the trimmed text of its record's
  /// period field, without enclosing quotes, when it is a date; else empty.
  /// `line` is without its line break. With `decided_by`: how many bytes
  /// from the line's start decided the result, so that any line that starts
  /// with the same bytes has the same result (0: none; the line's end
  /// decided it).
  std::string_view period_of(std::string_view line, std::size_t* decided_by = nullptr) const;

 private:
  std::size_t period_field(std::string_view record) const;

  char separator_ = ';';
  char quote_ = '"';
  int comment_ = -1;
  bool has_period_field_ = false;
  // Each described record number with the index of its period field in the
  // data line (kNoField: none), in the order of description.
  std::vector<std::pair<std::string, std::size_t>> records_;
};

/// Whether `text` is a date as LODAS writes an accounting month: at least
/// four ASCII digits, and nothing but digits and ".", "/", "-".
bool looks_like_date(std::string_view text);

/// `text` without leading and trailing blanks (space, tab).
std::string_view trim_blanks(std::string_view text);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_LODAS_LAYOUT_H_
