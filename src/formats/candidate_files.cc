/*
 * Filters the walk's items down to input files. CandidateFiles::next pulls items from the walker
 * one by one and hands out the first that is_candidate accepts, so directories, errors and the
 * program's own output are passed over silently.
 */
#include "formats/candidate_files.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "text/ascii_case.h"

namespace converter::formats {
namespace {

using platform::EntryType;
using text::equal_ignoring_ascii_case;

}  // namespace

bool is_candidate(const WalkItem& item, std::span<const std::string> endings) {
  if (item.error) return false;
  if (item.entry.type != EntryType::kRegularFile) return false;
  // Names are compared ignoring ASCII case: older Windows programs write
  // LOHN.TXT, and Windows itself treats zusammenfassung_1_2.csv as the name of
  // a summary.
  const std::string_view name = item.entry.name;
  // With no endings nothing matches; an empty ending would match every name.
  const bool ending_matches =
      std::any_of(endings.begin(), endings.end(), [&](const std::string& ending) {
        // The size check comes first because the unsigned subtraction would wrap for a shorter
        // name. For "a.csv" and ".csv" it compares from position 1.
        return name.size() >= ending.size() &&
               equal_ignoring_ascii_case(name.substr(name.size() - ending.size()), ending);
      });
  if (!ending_matches) return false;
  return !(name.size() >= kSummaryPrefix.size() &&
           equal_ignoring_ascii_case(name.substr(0, kSummaryPrefix.size()), kSummaryPrefix));
}

std::optional<DirEntry> CandidateFiles::next() {
  while (std::optional<WalkItem> item = walker_.next()) {
    if (is_candidate(*item, endings_)) return std::move(item->entry);
  }
  return std::nullopt;
}

CandidateFiles walk_dir(platform::FileSystem& fs, const std::filesystem::path& start,
                        std::span<const std::string> endings) {
  return CandidateFiles(fs, start, endings);
}

}  // namespace converter::formats
