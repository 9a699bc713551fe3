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
#include "formats/candidate_files.h"
#include "platform/file_system.h"

namespace converter::formats {

class InputFiles {
 public:
  struct Limits {
    /// Bytes of one read step at most. Reading and writing 1 GiB through a
    /// buffer of 128 or 256 KiB took no longer than `cat`'s copy inside the
    /// kernel (0.40-0.42 s); through 4 MiB 0.53-0.94 s, beyond the 512 KiB
    /// second-level cache of a core.
    std::size_t step = std::size_t{256} << 10;
    /// Read steps that may wait for the pass: thousands, so that the thread
    /// reads on through the pass's longer stops. A write-out of the
    /// summaries' pending data takes some 15 ms, the time of some 2,000 small
    /// files; with 32 slots the thread stood still through each of them, and
    /// 20,000 files of 4 KB took 0.245 s instead of 0.215 s.
    std::size_t slots = 4096;
    /// In one stretch of memory that they share, packed one after another
    /// (see step_memory.h; at least two steps' worth). 8 MiB held some 2,000
    /// small files, and the thread still waited 20-23 ms a run; with 16 MiB
    /// 0.2-6 ms.
    std::size_t memory = std::size_t{16} << 20;
    /// Of that, no more than this many bytes in the steps after a file's
    /// first, so that the pass finds a large file's steps still in the
    /// processor's cache. When the limit came in (in an earlier design that
    /// also reused free steps last in, first out), 1 GiB in 8 files went from
    /// 1.05 to 0.96 times `cat`'s time.
    std::size_t bytes_ahead = std::size_t{1} << 20;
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
