#include "bin/datev_lodas/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace converter::bin {
namespace {

using Action = Command::Action;
using platform::PathKind;

/// Paths from and to UTF-8 text, on Windows too, where a plain char string
/// is taken in the ANSI code page.
std::filesystem::path from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

/// What the paths of the cases name; anything else is missing.
PathKind kind_in_fixture(const std::filesystem::path& path) {
  static const std::map<std::string, PathKind> kinds = {
      {"Lohn", PathKind::kFolder},
      {"Lohn/", PathKind::kFolder},
      {"../Lohn M\xC3\xA4rz", PathKind::kFolder},
      {"-2026", PathKind::kFolder},
      {"-hallo", PathKind::kFolder},
      {"Lohn/a.csv", PathKind::kOther},
      {"C:\\", PathKind::kFolder},
      {"C:/", PathKind::kFolder},
      {"quote\"", PathKind::kFolder},
      {"quote", PathKind::kFolder},
      {"Mai\"", PathKind::kOther},
      {"Mai", PathKind::kFolder},
  };
  const auto found = kinds.find(utf8(path));
  return found == kinds.end() ? PathKind::kMissing : found->second;
}

TEST(ParseCommandLineTest, DecidesWhatToDo) {
  const struct {
    std::vector<std::string> arguments;
    Action action;
    std::string folder_or_message;  // the folder to convert, or words of the refusal
  } cases[] = {
      {{}, Action::kConvertHere, ""},
      {{"--help"}, Action::kUsage, ""},
      {{"-h"}, Action::kUsage, ""},
      {{"/?"}, Action::kUsage, ""},
      {{"--version"}, Action::kVersion, ""},
      {{"Lohn"}, Action::kConvertFolder, "Lohn"},
      {{"Lohn/"}, Action::kConvertFolder, "Lohn/"},
      {{"../Lohn M\xC3\xA4rz"}, Action::kConvertFolder, "../Lohn M\xC3\xA4rz"},
      // A folder may be named like an option.
      {{"-2026"}, Action::kConvertFolder, "-2026"},
      {{"-hallo"}, Action::kConvertFolder, "-hallo"},
      // What the quoting of "Lohn\" leaves; a folder that really ends in a quote stays.
      {{"Lohn\""}, Action::kConvertFolder, "Lohn"},
      {{"quote\""}, Action::kConvertFolder, "quote\""},
      // Only a name that names nothing loses its quote: a file stays a file.
      {{"Mai\""}, Action::kRefuse, "\"Mai\"\" is a file, not a folder"},
      {{"Lohn/a.csv\""}, Action::kRefuse, "is a file, not a folder"},
      {{"Lohn/a.csv"}, Action::kRefuse, "\"Lohn/a.csv\" is a file, not a folder. Drop the folder"},
      {{"Lohn/a.csv"}, Action::kRefuse, "Bitte den Ordner, der die LODAS-Dateien enth\xC3\xA4lt"},
      {{"Nirgends"}, Action::kRefuse, "The folder \"Nirgends\" does not exist"},
      {{"\""}, Action::kRefuse, "The folder \"\"\" does not exist"},
      {{""}, Action::kRefuse, "The folder \"\" does not exist"},
      {{"--hilfe"}, Action::kRefuse, "Unknown option \"--hilfe\". Expected a folder"},
      {{"-H"}, Action::kRefuse, "Unknown option \"-H\""},
      {{"--HELP"}, Action::kRefuse, "Unknown option"},
      // Options are matched whole, never by their start.
      {{"--helpme"}, Action::kRefuse, "Unknown option \"--helpme\""},
      {{"-hallo2"}, Action::kRefuse, "Unknown option \"-hallo2\""},
      {{"--version2"}, Action::kRefuse, "Unknown option \"--version2\""},
      {{"/?x"}, Action::kRefuse, "The folder \"/?x\" does not exist"},
      {{"--help", "Lohn"}, Action::kRefuse, "2 files or folders at once"},
      {{"Lohn", "Lohn"}, Action::kRefuse, "Drag only the one folder that holds the LODAS files"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& argument : c.arguments) shown += "[" + argument + "]";
    SCOPED_TRACE(shown);
    std::vector<std::filesystem::path> arguments;
    for (const auto& argument : c.arguments) arguments.push_back(from_utf8(argument));
    const Command command = parse_command_line(arguments, &kind_in_fixture);
    EXPECT_EQ(command.action, c.action);
    if (c.action == Action::kConvertFolder) {
      EXPECT_EQ(utf8(command.folder), c.folder_or_message);
    } else if (c.action == Action::kRefuse) {
      EXPECT_NE(command.message.find(c.folder_or_message), std::string::npos) << command.message;
      EXPECT_TRUE(command.message.ends_with('\n')) << command.message;
    } else {
      EXPECT_TRUE(command.message.empty());
    }
  }
}

TEST(ParseCommandLineTest, BareDriveLeftByAQuoteMeansItsRoot) {
  // "C:\" reaches the program as C:"; plain C: would be the drive's current folder.
  const std::vector<std::filesystem::path> arguments = {"C:\""};
  const Command command = parse_command_line(arguments, &kind_in_fixture);
  ASSERT_EQ(command.action, Action::kConvertFolder) << command.message;
  EXPECT_EQ(command.folder,
            std::filesystem::path(std::string("C:") +
                                  static_cast<char>(std::filesystem::path::preferred_separator)));
}

TEST(ParseCommandLineTest, OnlyAsksWhatAFolderArgumentNames) {
  int asked = 0;
  auto counting = [&](const std::filesystem::path&) {
    ++asked;
    return PathKind::kFolder;
  };
  for (const char* option : {"--help", "-h", "/?", "--version"}) {
    const std::vector<std::filesystem::path> arguments = {option};
    (void)parse_command_line(arguments, counting);
  }
  const std::vector<std::filesystem::path> two = {"a", "b"};
  EXPECT_EQ(parse_command_line(two, counting).action, Action::kRefuse);
  EXPECT_EQ(asked, 0) << "an option or a refused command line looked at the file system";
}

TEST(ArgumentTextTest, ShowsBytesThatAreNoTextAsReplacementCharacters) {
  EXPECT_EQ(argument_text(from_utf8("Lohn M\xC3\xA4rz")), "Lohn M\xC3\xA4rz");
  // A name that is no UTF-8 (POSIX) or holds an unpaired surrogate (Windows).
  if constexpr (sizeof(std::filesystem::path::value_type) == 1) {
    EXPECT_EQ(argument_text("Lohn M\xE4rz"), "Lohn M\xEF\xBF\xBDrz");
  } else {
    std::filesystem::path::string_type name = {'L', 'o', 'h', 'n', ' '};
    name += static_cast<std::filesystem::path::value_type>(0xD800);
    EXPECT_EQ(argument_text(std::filesystem::path(name)), "Lohn \xEF\xBF\xBD");
  }
}

}  // namespace
}  // namespace converter::bin
