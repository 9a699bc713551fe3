#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace converter::platform {
namespace {

TEST(SplitWindowsCommandLineTest, FollowsTheRulesOfWindowsItself) {
  const struct {
    const wchar_t* line;
    std::vector<std::wstring> arguments;
  } cases[] = {
      {L"prog.exe", {}},
      {L"prog.exe   ", {}},
      {L"", {}},
      {L"prog.exe C:\\Lohn", {L"C:\\Lohn"}},
      {L"prog.exe  a\tb  ", {L"a", L"b"}},
      // The program's name may hold blanks in quotes, and backslashes there are plain.
      {L"\"C:\\Program Files\\prog.exe\" x", {L"x"}},
      {L"\"C:\\dir\\\" x", {L"x"}},
      // Explorer quotes a dropped folder with a blank in its name.
      {L"prog.exe \"C:\\Lohn M\u00e4rz 2026\"", {L"C:\\Lohn M\u00e4rz 2026"}},
      // A trailing backslash before the closing quote escapes it.
      {L"prog.exe \"C:\\Lohn\\\"", {L"C:\\Lohn\""}},
      {L"prog.exe \"C:\\Lohn\\\\\"", {L"C:\\Lohn\\"}},
      {L"prog.exe a\\\\\\\"b", {L"a\\\"b"}},
      {L"prog.exe a\\\\b\\c", {L"a\\\\b\\c"}},
      {L"prog.exe \"\"", {L""}},
      {L"prog.exe \"a\"\"b\"", {L"a\"b"}},
      {L"prog.exe a\"b c\"d e", {L"ab cd", L"e"}},
      {L"prog.exe \"open to the end", {L"open to the end"}},
      {L"prog.exe --help /?", {L"--help", L"/?"}},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(row++);
    EXPECT_EQ(split_windows_command_line(c.line), c.arguments);
  }
}

TEST(SplitWindowsCommandLineTest, KeepsUnitsOutsideAnyCodePageAndLongArguments) {
  // An unpaired surrogate and a Chinese name pass unit for unit.
  std::wstring name = L"C:\\\u4e2d\u6587";
  name += static_cast<wchar_t>(0xD800);
  const std::wstring long_path = L"C:\\" + std::wstring(40000, L'x');
  EXPECT_EQ(split_windows_command_line(L"prog " + name), std::vector<std::wstring>{name});
  EXPECT_EQ(split_windows_command_line(L"prog \"" + long_path + L"\""),
            std::vector<std::wstring>{long_path});
}

}  // namespace
}  // namespace converter::platform
