#ifndef CONVERTER_PLATFORM_PROGRAM_ARGUMENTS_H_
#define CONVERTER_PLATFORM_PROGRAM_ARGUMENTS_H_

#include <filesystem>
#include <vector>

namespace converter::platform {

/// The arguments the program was started with, after its own name, exactly as
/// given: the bytes of argv on POSIX; on Windows the units of the wide command
/// line, since argv holds them converted to the ANSI code page, which loses
/// every character outside it.
std::vector<std::filesystem::path> program_arguments(int argc, char** argv);

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_PROGRAM_ARGUMENTS_H_
