/*
 * Decides whether a file mostly repeats an earlier one and keeps the paths that line owners refer
 * to by number. A file takes its number from next_file, is summed up by majority, and is recorded
 * by prepare and then keep. That number is the path's future index, so a file that owns lines has
 * to be kept before the next number is drawn.
 */
#include "formats/datev_lodas/repeated_exports.h"

#include <utility>

namespace converter::formats::datev_lodas {

// Six of 10 lines give 60 percent; exactly half is not enough. Two files cannot both pass, so the
// map's order does not matter, and without lines the map is empty and nothing is divided.
std::optional<FileRepeats::Majority> FileRepeats::majority() const {
  for (const auto& [file, lines] : shared_) {
    if (2 * lines > lines_) return Majority{file, 100 * lines / lines_};
  }
  return std::nullopt;
}

std::uint32_t RepeatedExports::next_file() const {
  const std::size_t next = paths_.size();
  // Past the largest owner number the answer is 0, which prepare treats as owning nothing.
  return next > LineOwners::kMaxOwner ? 0 : static_cast<std::uint32_t>(next);
}

RepeatedExports::Note RepeatedExports::prepare(const FileRepeats& file, std::string_view path) {
  Note note;
  note.owns_ = file.took_lines() && file.file() != 0;
  if (note.owns_) {
    note.path_.assign(path);
    // Grown by doubling: one more each time would copy the list for every file.
    if (paths_.size() == paths_.capacity()) paths_.reserve(2 * paths_.size());
  }
  if (const auto majority = file.majority()) {
    note.repeat_ = Repeat{std::string(path), paths_[majority->file], majority->percent};
    if (listed_.size() < kListed) listed_.reserve(kListed);
  }
  return note;
}

const RepeatedExports::Repeat* RepeatedExports::keep(Note& note, bool copy) noexcept {
  // Room for both was made when the note was.
  if (note.owns_) paths_.push_back(std::move(note.path_));
  if (!note.repeat_ || copy) return nullptr;
  ++files_;
  if (listed_.size() < kListed) {
    listed_.push_back(std::move(*note.repeat_));
    return &listed_.back();
  }
  // Beyond the listed ten, one slot is reused, so the returned pointer shows this repeat only
  // until the next one is kept.
  last_ = std::move(*note.repeat_);
  return &last_;
}

}  // namespace converter::formats::datev_lodas
