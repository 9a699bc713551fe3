/*
 * Copies argv from index 1 on: "prog a b" gives "a" and "b", and an argc of 0 or 1 gives an empty
 * list.
 */
#include "platform/program_arguments.h"

namespace converter::platform {

std::vector<std::filesystem::path> program_arguments(int argc, char** argv) {
  std::vector<std::filesystem::path> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace converter::platform
