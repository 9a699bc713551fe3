#ifndef CONVERTER_FORMATS_BYTE_SOURCE_H_
#define CONVERTER_FORMATS_BYTE_SOURCE_H_

// One input file's bytes as a format reads them: a piece at a time, in order,
// each piece a view that stays valid until the next one is asked for. The
// reading pass hands a format its files this way, so the format never opens
// or reads a file itself.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "formats/io_buffer.h"
#include "platform/file_system.h"
#include "platform/io_error.h"

namespace converter::formats {

/// Pure work on a file's bytes (a hash, a line count): it writes nothing and
/// may run on another thread than its caller's.
class PieceLook {
 public:
  virtual ~PieceLook() = default;
  /// The next piece, in order. May throw std::bad_alloc.
  virtual void look(std::string_view piece) = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  /// The next piece of the file: empty only at its end. An error (the file
  /// could not be opened or read) ends the file; what came before it stands.
  /// An exception of a lent look (see lend_look) comes out here, with the
  /// piece it was thrown on.
  [[nodiscard]] virtual std::optional<platform::IoError> next(std::string_view* piece) = 0;

  /// Lends `look` to the source, which gives it every further piece of the
  /// current file, in order, before next() returns it: a source that reads
  /// on a thread of its own looks there, while the caller writes the pieces
  /// before. False when the source cannot: the caller then looks itself.
  /// lend_look(nullptr) takes it back, once the source no longer touches
  /// it; call it before the look goes (LentLook does).
  virtual bool lend_look(PieceLook* /*look*/) { return false; }
};

/// Lends `look` to `source` for as long as it lives (see
/// ByteSource::lend_look): in scope, on every path out of the file.
class LentLook {
 public:
  LentLook(ByteSource& source, PieceLook& look) : source_(source), on_(source.lend_look(&look)) {}
  ~LentLook() {
    if (on_) source_.lend_look(nullptr);
  }
  LentLook(const LentLook&) = delete;
  LentLook& operator=(const LentLook&) = delete;

  /// Whether the source looks at the further pieces, not the caller.
  bool on() const { return on_; }

 private:
  ByteSource& source_;
  bool on_;
};

/// The bytes of a file read on the caller's thread, in steps of up to
/// `step` bytes into a buffer of its own.
class FileByteSource final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultStep = std::size_t{1} << 20;

  /// Opens `path` on `fs`; an error to open it comes back from the first next().
  FileByteSource(platform::FileSystem& fs, const std::filesystem::path& path,
                 std::size_t step = kDefaultStep);
  /// The same for a path in the system's own form (see DirEntry).
  FileByteSource(platform::FileSystem& fs, const platform::NativeName& path,
                 std::size_t step = kDefaultStep);

  std::optional<platform::IoError> next(std::string_view* piece) override;

 private:
  std::unique_ptr<platform::ReadableFile> file_;
  std::optional<platform::IoError> open_error_;
  IoBuffer buffer_;
  std::size_t step_;
  bool read_to_end_ = false;
};

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_BYTE_SOURCE_H_
