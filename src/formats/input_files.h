#ifndef CONVERTER_FORMATS_INPUT_FILES_H_
#define CONVERTER_FORMATS_INPUT_FILES_H_

// The candidate files of a walk with their bytes, one file at a time, as the
// reading pass takes them: read ahead on a thread of their own where the file
// system allows it (read_ahead.h), else each opened and read when the pass
// gets to it (read_in_turn.h).

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "formats/byte_source.h"
#include "formats/walk_dir.h"
#include "platform/file_system.h"

namespace converter::formats {

class InputFiles {
 public:
  struct Limits {
    /// Bytes of a file's first step: a small file whole (a payroll export
    /// of a few lines takes some 4 KB), so that most files take one step.
    std::size_t first_step = std::size_t{8} << 10;
    /// First steps that may wait for the pass: thousands, so that the thread
    /// reads on through the pass's longer stops (a write-out of the
    /// summaries' pending data takes the time of some 2,000 small files).
    std::size_t first_steps = 2048;
    /// Bytes of each further step of a file; without a thread, of every step.
    std::size_t step = std::size_t{256} << 10;
    /// Further steps that may wait for the pass: few, so that the pass finds
    /// a large file's steps still in the processor's cache.
    std::size_t later_steps = 4;
    /// Whether a thread of its own reads ahead. Without one every file is
    /// opened and read when the pass gets to it: for file systems that one
    /// thread at a time must use.
    bool thread = true;
  };

  /// Starts reading the candidates `files` on `fs`, which must outlive the
  /// result: ahead on a thread of its own if `limits.thread` and the system
  /// starts one, else in turn. Throws std::bad_alloc.
  static std::unique_ptr<InputFiles> start(platform::FileSystem& fs, CandidateFiles files,
                                           const Limits& limits);

  virtual ~InputFiles() = default;

  /// The name of the next candidate file (as DirEntry::name), in walk order,
  /// or nullopt once the walk has ended; valid until the next call. What is
  /// left unread of the previous file is dropped. An exception of the walk
  /// (a lack of memory) comes out of here.
  virtual std::optional<std::string_view> next() = 0;

  /// The path of the file that next() returned last, as path_text() gives
  /// it; valid until the next call of next().
  virtual std::string_view path() const = 0;

  /// The bytes of the file that next() returned last, from where the pass
  /// left off.
  virtual ByteSource& source() = 0;
};

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_INPUT_FILES_H_
