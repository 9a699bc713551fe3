#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/datev_lodas/data_join.h"
#include "formats/datev_lodas/datev_lodas.h"
#include "logging/log.h"

namespace converter::formats::datev_lodas {
namespace {

constexpr std::string_view kTarget = "converter::formats::datev_lodas";
constexpr std::string_view kMarkerLine = "[Bewegungsdaten]\r\n";

using NumberPair = std::pair<std::string_view, std::string_view>;

/// Removes a temporary file unless it was renamed into place: a summary that
/// fails leaves nothing of itself behind, whatever the way out.
class TemporaryFile {
 public:
  explicit TemporaryFile(platform::FileSystem& fs) : fs_(fs) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    // Nothing more can be done if it cannot be removed; the run reports the
    // failure that brought it here.
    if (!path_.empty()) static_cast<void>(fs_.remove_file(path_));
  }

  std::filesystem::path* path() { return &path_; }
  void committed() { path_.clear(); }

 private:
  platform::FileSystem& fs_;
  std::filesystem::path path_;
};

/// Writes `pieces` to a new temporary file beside `name` and renames it over
/// `name`: whatever stood at `name`, a link included, is replaced as a whole
/// or, on any failure, left as it was.
std::optional<platform::IoError> replace_file(platform::FileSystem& fs, const std::string& name,
                                              std::span<const std::string_view> pieces) {
  // Refused as writing in place would refuse it: a directory, a read-only file.
  if (auto error = fs.check_replaceable(name)) return error;
  TemporaryFile temporary(fs);
  std::unique_ptr<platform::WritableFile> file;
  if (auto error = fs.create_temporary(name, &file, temporary.path())) return error;
  auto error = file->write_all(pieces);
  // Closed before the rename: some file systems report a failed write only now.
  auto closed = file->close();
  if (error) return error;
  if (closed) return closed;
  if (auto renamed = fs.rename_over(*temporary.path(), name)) return renamed;
  temporary.committed();
  return std::nullopt;
}

}  // namespace

std::string summary_file_name(const EntryHeader& key, std::string_view extension,
                              std::size_t rank) {
  std::string name = "Zusammenfassung_";
  name += key.beraternummer;
  name += '_';
  name += key.mandantennummer;
  if (rank > 0) {
    name += '_';
    name += std::to_string(rank + 1);
  }
  name += '.';
  name += extension;
  return name;
}

FormatResult DatevLodas::write_all_groups() const {
  LOG_INFO(kTarget, "#### Writing files:");
  if (groups_.empty()) {
    LOG_INFO(kTarget, "    No files written, no entries found");
    return std::nullopt;
  }

  const std::string_view extension = extension_ ? std::string_view(*extension_) : "csv";
  // Groups that share the numbers but differ in header bytes would get the same
  // file name and overwrite each other: each gets its rank among them, counted
  // in the store's order of first appearance.
  std::map<NumberPair, std::size_t> seen;
  std::vector<std::string_view> pieces;
  for (const auto& [key, group] : groups_) {
    const std::size_t rank = seen[{key.beraternummer, key.mandantennummer}]++;
    const std::string name = summary_file_name(key, extension, rank);

    LOG_INFO(kTarget, "Writing to file ", name);
    // Any entry counts, a dangling link too: it is replaced like a file.
    platform::EntryType type;
    if (!fs_->entry_type(name, &type)) {
      LOG_INFO(kTarget, "    File already exists, overwriting it");
    }

    pieces.clear();
    pieces.push_back(key.header_bytes);
    pieces.push_back(kMarkerLine);
    std::uint64_t entries = 0;
    for (const EntryData& entry : group.entries) {
      // A line break or marker line where the earlier file's data needs one.
      if (&entry != &group.entries.front()) {
        if (const std::string_view between = separator_after(pieces.back()); !between.empty()) {
          pieces.push_back(between);
        }
      }
      pieces.push_back(entry.bytes());
      entries += count_entries(entry);
    }
    if (auto error = replace_file(*fs_, name, pieces)) return FormatError::io_error(*error);
    LOG_INFO(kTarget, "    Wrote ", entries, " entries");
  }
  return std::nullopt;
}

}  // namespace converter::formats::datev_lodas
