#ifndef CONVERTER_FORMATS_DATEV_LODAS_LINE_FAULTS_H_
#define CONVERTER_FORMATS_DATEV_LODAS_LINE_FAULTS_H_

// Movement lines that LODAS would refuse or misread, named with their line
// number before the file is uploaded: a record number the header does not
// describe, more values than described (a shifted column), a Personalnummer
// that LODAS cuts to its last 5 digits (booking the hours to another
// employee), and text in UTF-8, which LODAS reads as ANSI. Each is seen in
// the file alone and is wrong for every office.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/datev_lodas/lodas_layout.h"

namespace converter::formats::datev_lodas {

/// The faults of one file's movement lines, the first few of them written out.
class FileLineFaults {
 public:
  /// Lines named; the others are counted.
  static constexpr std::size_t kNamed = 3;
  /// The Personalnummer's digits that LODAS keeps.
  static constexpr std::size_t kPnrDigits = 5;

  /// `layout` must outlive the check.
  explicit FileLineFaults(const Layout& layout) : layout_(layout) {}

  /// One movement line (not blank, no comment) without its line break,
  /// `number` counted from the file's first line on.
  void line(std::string_view line, std::uint64_t number);

  /// The records under the file, indented, in line order: the missing
  /// descriptions, up to kNamed lines, and how many more there are.
  std::vector<std::string> records() const;
  /// Whether the file has any of these records.
  bool any() const { return !layout_.has_descriptions() || faulty_lines_ > 0; }

 private:
  /// The record whose number `line` starts with, directly followed by the
  /// separator; null if none does.
  const Layout::Record* plain_record(std::string_view line) const;
  /// Whether a described line may have a fault: a quick look that the exact
  /// one confirms, and that passes nearly every line.
  bool may_be_faulty(std::string_view line, const Layout::Record& record) const;
  /// The fault of a line whose record is described, or empty.
  std::string described_fault(std::string_view line, const Layout::Record& record) const;
  void name(std::uint64_t number, std::string fault);

  const Layout& layout_;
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

/// Whether `text` holds a UTF-8 sequence: a byte C2-F4 followed by as many
/// bytes 80-BF as it announces.
bool holds_utf8(std::string_view text);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_LINE_FAULTS_H_
