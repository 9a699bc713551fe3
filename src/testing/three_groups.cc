/*
 * Derives each name and content from the digit alone, so that a test can compute again what
 * write_three_groups() put on disk.
 */
#include "testing/three_groups.h"

namespace converter::testing {

std::string group_input(char number) {
  const std::string n(1, number);
  return "BeraterNr=" + n + "\r\nMandantenNr=" + n + "\r\n[Bewegungsdaten]\r\ndata " + n + "\r\n";
}

std::string group_input_name(char number) { return std::string("in") + number + ".csv"; }

// The digit stands twice: '2' gives "Zusammenfassung_2_2.csv".
std::string group_summary_name(char number) {
  return std::string("Zusammenfassung_") + number + "_" + number + ".csv";
}

void write_three_groups(const TempDir& dir) {
  for (char n : {'1', '2', '3'}) {
    dir.write(group_input_name(n), group_input(n));
    dir.write(group_summary_name(n), kOldSummary);
  }
}

}  // namespace converter::testing
