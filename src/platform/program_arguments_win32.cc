/*
 * Ignores argc and argv and splits the process's wide command line instead; the splitter has
 * already skipped the program's name, so every item is kept.
 */
#include <windows.h>

#include "platform/program_arguments.h"
#include "platform/windows_command_line.h"

namespace converter::platform {

std::vector<std::filesystem::path> program_arguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::filesystem::path> arguments;
  for (auto& argument : split_windows_command_line(::GetCommandLineW())) {
    arguments.emplace_back(std::move(argument));
  }
  return arguments;
}

}  // namespace converter::platform
