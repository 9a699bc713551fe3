#ifndef CONVERTER_BIN_DATEV_LODAS_COMMAND_LINE_H_
#define CONVERTER_BIN_DATEV_LODAS_COMMAND_LINE_H_

// What the program's arguments ask for. Without one, the program converts the
// folder it was started in; with a folder (dropped on the program, or chosen
// with "Send to"), that folder. Anything it does not understand is refused
// before anything is read or written, so that a stray argument never converts
// whichever folder the program happened to start in.

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "platform/working_folder.h"

namespace converter::bin {

struct Command {
  enum class Action {
    kConvertHere,    // no argument: the working directory
    kConvertFolder,  // `folder`
    kUsage,          // --help, -h, /?
    kVersion,        // --version
    kRefuse,         // `message` says why
  };
  Action action = Action::kConvertHere;
  std::filesystem::path folder = {};
  std::string message = {};
};

/// Reads `arguments` (those after the program's name); `kind_of` tells what a
/// path names. A trailing quote that the shell's quoting rules leave of
/// "C:\Lohn\" is dropped where the name with it names nothing, and a drive
/// left bare by it ("C:" of "C:\") means that drive's root.
Command parse_command_line(
    std::span<const std::filesystem::path> arguments,
    const std::function<platform::PathKind(const std::filesystem::path&)>& kind_of);

/// An argument as text for a message: UTF-8, every unit that is none
/// replaced by U+FFFD, nothing else changed.
std::string argument_text(const std::filesystem::path& argument);

}  // namespace converter::bin

#endif  // CONVERTER_BIN_DATEV_LODAS_COMMAND_LINE_H_
