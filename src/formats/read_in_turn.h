#ifndef CONVERTER_FORMATS_READ_IN_TURN_H_
#define CONVERTER_FORMATS_READ_IN_TURN_H_

// The candidate files read on the pass's own thread: each file is opened when
// the pass gets to it and read as the pass asks for its pieces. For file
// systems that one thread at a time must use, and where no thread starts.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/byte_source.h"
#include "formats/candidate_files.h"
#include "formats/dir_walker.h"
#include "formats/input_files.h"
#include "platform/file_system.h"

namespace converter::formats {

class ReadInTurn final : public InputFiles {
 public:
  /// Walks `files` on `fs`, which must outlive this object, and reads each
  /// file in steps of at most `step` bytes.
  ReadInTurn(platform::FileSystem& fs, CandidateFiles files, std::size_t step)
      : fs_(fs), files_(std::move(files)), step_(step) {}

  std::optional<std::string_view> next() override;
  std::string_view path() const override { return path_; }
  ByteSource& source() override { return *source_; }

 private:
  platform::FileSystem& fs_;
  CandidateFiles files_;
  std::size_t step_;
  std::optional<DirEntry> entry_;
  std::string path_;
  std::unique_ptr<FileByteSource> source_;
};

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_READ_IN_TURN_H_
