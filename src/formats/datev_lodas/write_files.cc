#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/candidate_files.h"
#include "formats/datev_lodas/datev_lodas.h"
#include "formats/log_records.h"
#include "logging/log.h"

namespace converter::formats::datev_lodas {
namespace {

constexpr std::string_view kTarget = "converter::formats::datev_lodas";
using NumberPair = std::pair<std::string_view, std::string_view>;

}  // namespace

std::string summary_file_name(const EntryHeader& key, std::string_view extension,
                              std::size_t rank) {
  std::string name(kSummaryPrefix);
  name += '_';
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

FormatResult DatevLodas::write_all_groups() {
  LOG_INFO(kTarget, records::writing_files());
  if (groups_.empty()) {
    LOG_INFO(kTarget, records::nothing_written());
    return std::nullopt;
  }

  const std::string_view extension = extension_ ? std::string_view(*extension_) : "csv";
  // Groups that share the numbers but differ in header bytes would get the same
  // file name and overwrite each other: each gets its rank among them, counted
  // in the store's order of first appearance.
  std::map<NumberPair, std::size_t> seen;
  for (auto& [key, group] : groups_) {
    const std::size_t rank = seen[{key.beraternummer, key.mandantennummer}]++;
    const std::string name = summary_file_name(key, extension, rank);

    LOG_INFO(kTarget, records::writing_to(name));
    // Any entry counts, a dangling link too: it is replaced like a file.
    platform::EntryType type;
    if (!fs_->entry_type(name, &type)) {
      LOG_INFO(kTarget, records::overwriting());
    }

    // Refused as writing in place would refuse it: a directory, a read-only file.
    auto error = fs_->check_replaceable(name);
    if (!error) error = spool_.publish(group.spool, key.header_bytes, name);
    if (error) {
      // The groups after it are not written: their spool files go at once.
      for (auto& [other_key, other] : groups_) spool_.discard(other.spool);
      spool_.close_overflow();
      return FormatError::io_error(*error);
    }
    const std::uint64_t entries = count_entries(group);
    LOG_INFO(kTarget, records::wrote(entries));
  }
  spool_.close_overflow();
  return std::nullopt;
}

}  // namespace converter::formats::datev_lodas
