#include <algorithm>
#include <map>
#include <memory>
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

/// For every pair of numbers, the first appearances of its groups in ascending
/// order. Groups that share a pair but differ in header bytes would otherwise
/// get the same file name and overwrite each other; the rank in this list
/// gives each its own name.
std::map<NumberPair, std::vector<std::uint64_t>> appearances_by_pair(const GroupStore& groups) {
  std::map<NumberPair, std::vector<std::uint64_t>> ranks;
  for (const auto& [key, group] : groups) {
    ranks[{key.beraternummer, key.mandantennummer}].push_back(group.first_appearance);
  }
  for (auto& [pair, list] : ranks) std::sort(list.begin(), list.end());
  return ranks;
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

FormatResult DatevLodas::write_files() const {
  LOG_INFO(kTarget, "#### Writing files:");
  if (groups_.empty()) {
    LOG_INFO(kTarget, "    No files written, no entries found");
    return std::nullopt;
  }

  const std::string_view extension = extension_ ? std::string_view(*extension_) : "csv";
  const auto ranks = appearances_by_pair(groups_);
  std::vector<std::string_view> pieces;
  for (const auto& [key, group] : groups_) {
    const auto& list = ranks.at({key.beraternummer, key.mandantennummer});
    const auto rank = static_cast<std::size_t>(
        std::lower_bound(list.begin(), list.end(), group.first_appearance) - list.begin());
    const std::string name = summary_file_name(key, extension, rank);

    LOG_INFO(kTarget, "Writing to file ", name);
    if (fs_->exists(name)) LOG_INFO(kTarget, "    File already exists, overwriting it");

    std::unique_ptr<platform::WritableFile> file;
    if (auto error = fs_->create_file(name, &file)) return FormatError::io_error(*error);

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
    // The file is closed by its destructor on both paths; a close error is ignored.
    if (auto error = file->write_all(pieces)) return FormatError::io_error(*error);
    LOG_INFO(kTarget, "    Wrote ", entries, " entries");
  }
  return std::nullopt;
}

}  // namespace converter::formats::datev_lodas
