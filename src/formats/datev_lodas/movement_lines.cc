#include "formats/datev_lodas/movement_lines.h"

namespace converter::formats::datev_lodas {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool starts_movement_block(std::string_view line) {
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  return line == kDataMarker;
}

void MovementLines::line(std::string_view line) {
  const std::uint64_t number = number_++;
  if (line.empty()) return;
  const char first = line.front();
  if (first == '[') {
    in_movement_block_ = starts_movement_block(line);
    return;
  }
  if (!in_movement_block_ || static_cast<unsigned char>(first) == comment_) return;
  if (is_blank(first) && trim_blanks(line).empty()) return;
  if (periods_ != nullptr) periods_->line(line);
  repeats_.line(line);
  faults_.line(line, number);
}

}  // namespace converter::formats::datev_lodas
