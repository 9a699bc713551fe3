#include "formats/input_files.h"

#include <system_error>
#include <utility>

#include "formats/read_ahead.h"
#include "formats/read_in_turn.h"

namespace converter::formats {

std::unique_ptr<InputFiles> InputFiles::start(platform::FileSystem& fs, CandidateFiles files,
                                              const Limits& limits) {
  if (limits.thread) {
    try {
      return std::make_unique<ReadAhead>(fs, std::move(files), limits);
    } catch (const std::system_error&) {
      // A system that starts no more threads still gets its run, one file at
      // a time; `files` is as it was.
    }
  }
  return std::make_unique<ReadInTurn>(fs, std::move(files), limits.step);
}

}  // namespace converter::formats
