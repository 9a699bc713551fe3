#ifndef CONVERTER_FORMATS_WALK_DIR_H_
#define CONVERTER_FORMATS_WALK_DIR_H_

// Input discovery: the candidate input files among the entries of a DirWalker.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "formats/dir_walker.h"
#include "platform/file_system.h"

namespace converter::formats {

/// Whether an item of the walk is a candidate input file: not an error, a
/// regular file, its name ending in one of `endings` (ASCII case ignored),
/// and its name not beginning with "Zusammenfassung" in any ASCII case, the prefix of the
/// program's own summary files.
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

#endif  // CONVERTER_FORMATS_WALK_DIR_H_
