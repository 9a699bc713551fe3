#ifndef CONVERTER_FORMATS_DATEV_LODAS_LODAS_LAYOUT_H_
#define CONVERTER_FORMATS_DATEV_LODAS_LODAS_LAYOUT_H_

// How the data lines of one LODAS header are laid out: the separator, the
// quote, the comment sign, and for each described record number its fields:
// how many, which holds the accounting month and which the Personalnummer.
// Read once per group from its header bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace converter::formats::datev_lodas {

/// The data section marker: the header lies in front of the first one that
/// ends its line, the data after that one; in the data, it starts a movement
/// block again after another block.
inline constexpr std::string_view kDataMarker = "[Bewegungsdaten]";

class Layout {
 public:
  static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);
  /// Real exports write "* ..." comment lines without declaring the sign.
  static constexpr char kDefaultComment = '*';

  /// One described record: the fields of its data lines after the record
  /// number, counted from 1 (the record number is field 0).
  struct Record {
    std::string number;
    std::size_t fields = 0;
    std::size_t period_field = kNoField;
    std::size_t pnr_field = kNoField;
  };

  /// The layout that `header` (the bytes in front of the data marker) gives;
  /// the defaults where it says nothing.
  static Layout from_header(std::string_view header);

  char separator() const { return separator_; }
  char quote() const { return quote_; }
  /// The comment sign's byte, kDefaultComment where the header names none.
  int comment() const { return comment_; }
  /// Whether any record has a field for the accounting month.
  bool has_period_field() const { return has_period_field_; }
  /// Whether the header has a [Satzbeschreibung] line at all.
  bool has_descriptions() const { return has_descriptions_; }

  /// The described records, in the order of description.
  const std::vector<Record>& records() const { return records_; }

  /// A record whose number and separator fit in 8 bytes, as the first 8
  /// bytes of a line that starts with them are compared: `mask` keeps the
  /// bytes that count.
  struct PlainStart {
    std::uint64_t bytes = 0;
    std::uint64_t mask = 0;
    /// Its index in records().
    std::size_t record = 0;
  };
  const std::vector<PlainStart>& plain_starts() const { return plain_starts_; }
  /// The description of record number `number` (trimmed), or null.
  const Record* record(std::string_view number) const;

  /// The accounting month of one data line: the trimmed text of its record's
  /// period field, without enclosing quotes, when it is a date; else empty.
  /// `line` is without its line break. With `decided_by`: how many bytes
  /// from the line's start decided the result, so that any line that starts
  /// with the same bytes has the same result (0: none; the line's end
  /// decided it).
  std::string_view period_of(std::string_view line, std::size_t* decided_by = nullptr) const;

 private:
  char separator_ = ';';
  char quote_ = '"';
  int comment_ = static_cast<unsigned char>(kDefaultComment);
  bool has_period_field_ = false;
  bool has_descriptions_ = false;
  // In the order of description; a header describes a handful.
  std::vector<Record> records_;
  std::vector<PlainStart> plain_starts_;
};

/// The end of the data field that starts at `at` in `line`: the next
/// separator outside a quoted part, or the end of the line. A quoted part
/// starts the field; two quotes in a row inside it stand for one.
std::size_t field_end(std::string_view line, std::size_t at, char separator, char quote);

/// Whether `text` is a date as LODAS writes an accounting month: at least
/// four ASCII digits, and nothing but digits and ".", "/", "-".
bool looks_like_date(std::string_view text);

/// `text` without leading and trailing blanks (space, tab).
std::string_view trim_blanks(std::string_view text);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_LODAS_LAYOUT_H_
