#ifndef CONVERTER_TESTING_THREE_GROUPS_H_
#define CONVERTER_TESTING_THREE_GROUPS_H_

// Three groups, '1' to '3', each with an input file and the summary that an
// earlier run left: the folder of the tests of a run while other programs
// hold its summaries.

#include <string>

#include "testing/temp_dir.h"

namespace converter::testing {

/// What the earlier run left in each summary.
inline constexpr char kOldSummary[] = "old summary";

/// The input of group `number`: adviser and client `number`, one data line.
std::string group_input(char number);
/// Its name, "in<number>.csv".
std::string group_input_name(char number);
/// The name of the summary of group `number`.
std::string group_summary_name(char number);

/// Writes each group's input and old summary into `dir`.
void write_three_groups(const TempDir& dir);

}  // namespace converter::testing

#endif  // CONVERTER_TESTING_THREE_GROUPS_H_
