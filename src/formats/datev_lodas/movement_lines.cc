/*
 * Tells a movement block's marker line from other lines, passing over blanks and tabs after it.
 */
#include "formats/datev_lodas/movement_lines.h"

namespace converter::formats::datev_lodas {

bool starts_movement_block(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line == kDataMarker;
}

}  // namespace converter::formats::datev_lodas
