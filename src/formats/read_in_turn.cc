#include "formats/read_in_turn.h"

namespace converter::formats {

std::optional<std::string_view> ReadInTurn::next() {
  // The previous file is closed before the walk goes on.
  source_.reset();
  entry_ = files_.next();
  if (!entry_) return std::nullopt;
  source_ = std::make_unique<FileByteSource>(fs_, entry_->native_path, step_);
  path_ = path_text(*entry_);
  return std::string_view(entry_->name);
}

}  // namespace converter::formats
