/*
 * Builds the readable form of a grouping key from its two numbers, kept as they stand.
 */
#include "formats/datev_lodas/entry_header.h"

namespace converter::formats::datev_lodas {

std::string EntryHeader::display() const {
  std::string text = "Beraternummer: ";
  text += beraternummer;
  text += "; Mandantennummer: ";
  text += mandantennummer;
  return text;
}

}  // namespace converter::formats::datev_lodas
