#ifndef CONVERTER_FORMATS_DATEV_LODAS_DATEV_LODAS_H_
#define CONVERTER_FORMATS_DATEV_LODAS_DATEV_LODAS_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/byte_source.h"
#include "formats/datev_lodas/group_store.h"
#include "formats/datev_lodas/line_faults.h"
#include "formats/datev_lodas/line_owners.h"
#include "formats/datev_lodas/lodas_layout.h"
#include "formats/datev_lodas/periods.h"
#include "formats/datev_lodas/repeated_exports.h"
#include "formats/datev_lodas/same_data.h"
#include "formats/format_error.h"
#include "platform/file_system.h"

namespace converter::formats::datev_lodas {

/// The most digits an adviser or client number may have. Both go into the
/// summary file's name, which must stay within the 255 characters a file
/// system allows; a longer number makes that file fail, not the run.
inline constexpr std::size_t kMaxNumberDigits = 100;

/// The converter of the DATEV LODAS format: the group store, the spool that
/// takes each group's data on to its summary file while files are read, the
/// extension of the summary files, and what the checks learn of the files:
/// copies of an earlier file's data, each client's accounting months, second
/// exports of the same lines (with the table of which file a line came from
/// first) and lines LODAS would refuse or misread. Used by one thread.
class DatevLodas {
 public:
  using Key = EntryHeader;
  using Entry = Group;

  /// An empty converter (no groups, no extension) on the real file system.
  DatevLodas() : DatevLodas(platform::real_file_system()) {}
  /// The same on `fs`, which must outlive the converter.
  explicit DatevLodas(platform::FileSystem& fs, HashKey hash_key = HashKey::random())
      : DatevLodas(fs, hash_key, default_limits(fs)) {}
  DatevLodas(platform::FileSystem& fs, HashKey hash_key, SpoolLimits limits)
      : fs_(&fs),
        groups_(hash_key),
        spool_(fs, limits),
        same_data_(hash_key.k1),
        line_owners_(hash_key.k0 ^ (hash_key.k1 << 1 | hash_key.k1 >> 63)) {}

  DatevLodas(const DatevLodas&) = delete;
  DatevLodas& operator=(const DatevLodas&) = delete;

  /// Reads one LODAS file from `source` and appends its data section to its
  /// group, sending it on to the group's summary while the file is read. On
  /// failure the store is unchanged. `path` is the file's path as the records
  /// show it (path_text), kept to name the file should a copy follow it.
  FormatResult parse_file(ByteSource& source, std::string_view path);
  /// The same for the file at `path`, opened and read on this thread.
  FormatResult parse_file(const std::filesystem::path& path);

  /// Writes one summary file per group into the working directory; stops at the
  /// first failure to create or write one. After the last summary, says how
  /// many files were copies of an earlier file.
  FormatResult write_files();

  const GroupStore& groups() const { return groups_; }
  const SummarySpool& spool() const { return spool_; }
  /// The files whose data was an earlier file's, found while parsing.
  const SameData& same_data() const { return same_data_; }
  /// The accounting months of each adviser and client, found while parsing.
  const Periods& periods() const { return periods_; }
  /// The files that repeat most movement lines of an earlier file.
  const RepeatedExports& repeated_exports() const { return repeated_exports_; }
  /// The files with lines that LODAS would refuse or misread.
  const LineFaults& line_faults() const { return line_faults_; }
  const std::optional<std::string>& extension() const { return extension_; }
  void set_extension(std::optional<std::string> extension) { extension_ = std::move(extension); }
  platform::FileSystem& file_system() const { return *fs_; }

 private:
  static SpoolLimits default_limits(platform::FileSystem& fs);

  struct FileChecks;
  struct FileHead;

  /// Reads `source` until the file's group is known.
  FormatResult read_head(ByteSource& source, FileHead* file);
  FormatResult parse_one_file(ByteSource& source, std::string_view path);
  FormatResult write_all_groups();
  /// Sends every group's pending data out once the memory for it runs short.
  void flush_if_over_budget();

  platform::FileSystem* fs_;
  GroupStore groups_;
  SummarySpool spool_;
  SameData same_data_;
  Periods periods_;
  LineOwners line_owners_;
  RepeatedExports repeated_exports_;
  LineFaults line_faults_;
  std::optional<std::string> extension_;
  // Reused from file to file: the part of a file read before its group is
  // known, where it took more than one piece, or else its header.
  std::string head_;
};

/// What one parse finds in a file's content: views into that content.
struct ParsedSections {
  std::string_view beraternummer;
  std::string_view mandantennummer;
  std::string_view header_bytes;
  /// Offset of the data section, which runs to the end of the content.
  std::size_t data_offset = 0;
};

/// "<kSummaryPrefix>_<beraternummer>_<mandantennummer>.<extension>"
/// ("Zusammenfassung_...") for the first
/// group of a pair of numbers (rank 0); the groups after it that share the pair
/// get "_2", "_3", ... in front of the dot.
std::string summary_file_name(const EntryHeader& key, std::string_view extension, std::size_t rank);

/// The four searches over one file's content, in their order of examination.
/// Returns the first failing condition's error. With `data_entries`, also
/// counts the lines of the data section into it (see count_lines); with
/// `content_lf`, the number of LF bytes in the whole content, only the part in
/// front of the data section is counted again.
FormatResult find_sections(std::string_view content, ParsedSections* sections,
                           std::uint64_t* data_entries = nullptr,
                           std::optional<std::uint64_t> content_lf = std::nullopt);

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_DATEV_LODAS_H_
