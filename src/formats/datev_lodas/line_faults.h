#ifndef CONVERTER_FORMATS_DATEV_LODAS_LINE_FAULTS_H_
#define CONVERTER_FORMATS_DATEV_LODAS_LINE_FAULTS_H_

// Movement lines that LODAS would refuse or misread, named with their line
// number before the file is uploaded: a record number the header does not
// describe, more values than described (a shifted column), a Personalnummer
// that LODAS cuts to its last 5 digits (booking the hours to another
// employee), and text in UTF-8, which LODAS reads as ANSI. Each is seen in
// the file alone and is wrong for every office.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/datev_lodas/lodas_layout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace converter::formats::datev_lodas {

/// The faults of one file's movement lines, the first few of them written out.
class FileLineFaults {
 public:
  /// Lines named; the others are counted.
  static constexpr std::size_t kNamed = 3;
  /// The Personalnummer's digits that LODAS keeps.
  static constexpr std::size_t kPnrDigits = 5;

  /// `layout` must outlive the check.
  explicit FileLineFaults(const Layout& layout);

  /// One movement line (not blank, no comment) without its line break,
  /// `number` counted from the file's first line on.
  void line(std::string_view line, std::uint64_t number) {
    if (!passes_quickly(line)) look_closer(line, number);
  }

  /// The records under the file, indented, in line order: the missing
  /// descriptions, up to kNamed lines, and how many more there are.
  std::vector<std::string> records() const;
  /// Whether the file has any of these records.
  bool any() const { return !layout_.has_descriptions() || faulty_lines_ > 0; }

 private:
  /// A described record whose number and separator fit in the first 8
  /// bytes of a line, with what the quick look needs of it.
  struct PlainRecord {
    std::uint64_t bytes = 0;
    std::uint64_t mask = 0;
    std::size_t fields = 0;
    /// 0: the record has no Personalnummer field.
    std::size_t pnr_field = 0;
  };
  /// Records looked for in place; a header describes a handful.
  static constexpr std::size_t kPlainRecords = 8;

  /// Whether a line surely has no fault: most lines are 16 to 64 bytes long,
  /// start with a described number written plainly, hold no quote and no
  /// UTF-8, and their fields are told from bit masks of the whole line, not
  /// field by field. Every line it does not pass is looked at closely.
  bool passes_quickly(std::string_view line) const;
  void look_closer(std::string_view line, std::uint64_t number);
  void name(std::uint64_t number, std::string fault);

  const Layout& layout_;
  char separator_;
  char quote_;
  std::size_t plain_count_ = 0;
  PlainRecord plain_[kPlainRecords];
  std::uint64_t faulty_lines_ = 0;
  std::vector<std::string> named_;
};

/// The run's files with such lines.
class LineFaults {
 public:
  /// Files named for the notice at the end of a run; the rest are counted.
  static constexpr std::size_t kListed = 10;

  /// Makes room to keep the file at `path`; only this may fail.
  std::string prepare(const FileLineFaults& file, std::string_view path);
  /// Counts the file whose prepared path is `path` (empty: no faults).
  void keep(std::string& path) noexcept;

  std::uint64_t files() const { return files_; }
  const std::vector<std::string>& listed() const { return listed_; }

 private:
  std::uint64_t files_ = 0;
  std::vector<std::string> listed_;
};

namespace line_bits {

// Without a processor flag for it, std::popcount is a library call.
inline unsigned count(std::uint64_t x) {
#if defined(__POPCNT__)
  return static_cast<unsigned>(__builtin_popcountll(x));
#else
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
#endif
}

inline std::size_t lowest(std::uint64_t x) { return static_cast<std::size_t>(__builtin_ctzll(x)); }

}  // namespace line_bits

/// Whether a byte C2-F4 at one of the `high` bits of `line` is followed by a
/// byte 80-BF: the start of what may be UTF-8.
bool may_hold_utf8(std::string_view line, std::uint64_t high);

inline bool FileLineFaults::passes_quickly(std::string_view line) const {
#if defined(__SSE2__)
  const std::size_t size = line.size();
  if (size < 16 || size > 64) return false;
  const char* const bytes = line.data();
  std::uint64_t start;
  std::memcpy(&start, bytes, sizeof start);
  // Without a branch per record: an export's records alternate at random, and
  // at most one matches (each number ends at the separator).
  std::size_t found = 0;  // the record's index plus one
  for (std::size_t i = 0; i < plain_count_; ++i) {
    const bool match = ((start ^ plain_[i].bytes) & plain_[i].mask) == 0;
    found |= (std::size_t{0} - static_cast<std::size_t>(match)) & (i + 1);
  }
  if (found == 0) return false;
  const PlainRecord* const record = &plain_[found - 1];
  // Four blocks of 16 bytes, the last ones overlapping where the line is
  // shorter, so that nothing past it is read and no branch depends on its length.
  const __m128i separator = _mm_set1_epi8(separator_);
  const __m128i quote = _mm_set1_epi8(quote_);
  __m128i quotes = _mm_setzero_si128();
  std::uint64_t separators = 0;
  std::uint64_t high = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t at = std::min(16 * k, size - 16);
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    separators |= std::uint64_t{static_cast<std::uint32_t>(
                      _mm_movemask_epi8(_mm_cmpeq_epi8(block, separator)))}
                  << at;
    high |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(block))} << at;
    quotes = _mm_or_si128(quotes, _mm_cmpeq_epi8(block, quote));
  }
  if (_mm_movemask_epi8(quotes) != 0) return false;
  // The values run to the last byte that is neither blank nor separator:
  // as many as there are separators in front of it.
  // Lines mostly end in one separator after a value; anything else takes
  // the loop.
  auto trailing = [&](char c) { return c == separator_ || c == ' ' || c == '\t'; };
  std::size_t end = size - (bytes[size - 1] == separator_ ? 1 : 0);
  if (trailing(bytes[end - 1])) {
    while (end > 0 && trailing(bytes[end - 1])) --end;
  }
  const std::uint64_t in_front =
      end == 64 ? separators : separators & ((std::uint64_t{1} << end) - 1);
  if (line_bits::count(in_front) > record->fields) return false;
  if (record->pnr_field != 0) {
    // The Personalnummer field lies between separators pnr_field and pnr_field + 1.
    std::uint64_t rest = separators;
    for (std::size_t i = 1; i < record->pnr_field && rest != 0; ++i) rest &= rest - 1;
    if (rest != 0) {
      const std::size_t from = line_bits::lowest(rest) + 1;
      rest &= rest - 1;
      const std::size_t to = rest == 0 ? size : line_bits::lowest(rest);
      if (to - from > kPnrDigits) return false;
    }
  }
  return high == 0 || !may_hold_utf8(line, high);
#else
  (void)line;
  return false;
#endif
}

/// The fault of one movement line under `layout`, looked at field by field,
/// as the text that follows "Line <n>: "; empty if it has none.
std::string line_fault(const Layout& layout, std::string_view line);

/// Whether `text` holds a UTF-8 sequence: a byte C2-F4 followed by as many
/// bytes 80-BF as it announces.
bool holds_utf8(std::string_view text);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_LINE_FAULTS_H_
