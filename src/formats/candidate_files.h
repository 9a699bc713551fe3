#ifndef CONVERTER_FORMATS_CANDIDATE_FILES_H_
#define CONVERTER_FORMATS_CANDIDATE_FILES_H_

// Input discovery: the candidate input files among the entries of a DirWalker.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/dir_walker.h"
#include "platform/file_system.h"

namespace converter::formats {

/// The beginning of the name of every file the program writes into the
/// working directory (summaries and spool files): the walk passes over such
/// names, so a run never reads its own output.
inline constexpr std::string_view kSummaryPrefix = "Zusammenfassung";

/// Whether an item of the walk is a candidate input file: not an error, a
/// regular file, its name ending in one of `endings` (ASCII case ignored),
/// and its name not beginning with kSummaryPrefix in any ASCII case.
bool is_candidate(const WalkItem& item, std::span<const std::string> endings);

/// The candidate input files below a start directory, in walk order.
class CandidateFiles {
 public:
  CandidateFiles(platform::FileSystem& fs, const std::filesystem::path& start,
                 std::span<const std::string> endings)
      : walker_(fs, start), endings_(endings) {}

  /// The next candidate, or nullopt once the walk has ended. Reads directories
  /// only as far as needed to find it.
  std::optional<DirEntry> next();

 private:
  DirWalker walker_;
  std::span<const std::string> endings_;
};

/// Starts the discovery of the input files below `start`. `endings` must stay
/// alive as long as the returned sequence is used.
CandidateFiles walk_dir(platform::FileSystem& fs, const std::filesystem::path& start,
                        std::span<const std::string> endings);

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_CANDIDATE_FILES_H_
