/*
 * Tests how paths get their "\\?\" form, from the pure string functions up to win32_path. The join
 * and most absolute cases use made-up paths, since no file has to exist for them. The relative
 * cases need real folders, because win32_path looks up the process's working directory.
 */
#include "platform/win32_path_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "testing/temp_dir.h"

namespace converter::platform {
namespace {

using converter::testing::ScopedCwd;
using converter::testing::TempDir;

TEST(Win32PathTest, ListedNamesAreAppendedUnchanged) {
  // "." and ".." are special only as whole components, so "sub.", "x.." and "..." pass as ordinary
  // names.
  const struct {
    const wchar_t* base;
    const wchar_t* relative;
    const wchar_t* expected;
  } cases[] = {
      // Trailing dots and spaces and device names are names like any other.
      {L"\\\\?\\C:\\work", L".\\sub.\\a.csv", L"\\\\?\\C:\\work\\sub.\\a.csv"},
      {L"\\\\?\\C:\\work", L".\\x..\\b .csv ", L"\\\\?\\C:\\work\\x..\\b .csv "},
      {L"\\\\?\\C:\\work", L".\\nul.txt", L"\\\\?\\C:\\work\\nul.txt"},
      {L"\\\\?\\C:\\work", L"CON.csv", L"\\\\?\\C:\\work\\CON.csv"},
      {L"\\\\?\\C:\\work", L"...", L"\\\\?\\C:\\work\\..."},
      // "." components and doubled or forward separators.
      {L"\\\\?\\C:\\work", L".", L"\\\\?\\C:\\work"},
      {L"\\\\?\\C:\\work", L"", L"\\\\?\\C:\\work"},
      {L"\\\\?\\C:\\work", L"a/b\\\\c", L"\\\\?\\C:\\work\\a\\b\\c"},
      // ".." goes back over an appended name, never into the base.
      {L"\\\\?\\C:\\work", L"a\\..\\b", L"\\\\?\\C:\\work\\b"},
      {L"\\\\?\\C:\\work", L"..\\b", L"\\\\?\\C:\\work\\b"},
      // A drive's root ends in a separator already.
      {L"\\\\?\\C:\\", L".\\log.txt", L"\\\\?\\C:\\log.txt"},
      {L"\\\\?\\C:\\", L"a\\..", L"\\\\?\\C:\\"},
      {L"\\\\?\\UNC\\server\\share", L"Zusammenfassung_1_2.csv",
       L"\\\\?\\UNC\\server\\share\\Zusammenfassung_1_2.csv"},
  };
  // For "a\..\b" the join notes the base's length, 11, before it appends "\a", cuts back to 11 at
  // ".." and then appends "\b". For "..\b" nothing has been noted yet, so ".." has no effect.
  for (const auto& c : cases) {
    EXPECT_EQ(join_to_extended(c.base, c.relative), c.expected) << c.base << " + " << c.relative;
  }
}

TEST(Win32PathTest, AbsolutePathsTakeTheExtendedForm) {
  EXPECT_EQ(extended_form(L"C:\\work"), L"\\\\?\\C:\\work");
  EXPECT_EQ(extended_form(L"C:/work/a"), L"\\\\?\\C:\\work\\a");
  EXPECT_EQ(extended_form(L"\\\\server\\share\\dir"), L"\\\\?\\UNC\\server\\share\\dir");
  // A path already in this form comes back as it is; a second prefix would make it invalid.
  EXPECT_EQ(extended_form(L"\\\\?\\C:\\work"), L"\\\\?\\C:\\work");

  // Absolute paths from a caller keep their names as well.
  EXPECT_EQ(win32_path(L"C:\\work\\sub.\\nul.txt"), L"\\\\?\\C:\\work\\sub.\\nul.txt");
  EXPECT_EQ(win32_path(L"\\\\server\\share\\x.\\a.csv"), L"\\\\?\\UNC\\server\\share\\x.\\a.csv");
  EXPECT_EQ(win32_path(L"\\\\?\\C:\\as\\it\\stands."), L"\\\\?\\C:\\as\\it\\stands.");
  // The device form "\\.\" also starts with two separators, so it must be recognised before the
  // check for a server share.
  EXPECT_EQ(win32_path(L"\\\\.\\pipe\\x"), L"\\\\.\\pipe\\x");
}

std::wstring full_path(const std::filesystem::path& path) {
  wchar_t full[4096];
  const DWORD length = ::GetFullPathNameW(path.c_str(), 4096, full, nullptr);
  // For a path that fits the buffer, the returned length leaves out the terminator.
  return std::wstring(full, length);
}

TEST(Win32PathTest, RelativePathsHangOffTheWorkingDirectory) {
  TempDir first;
  TempDir second;
  {
    ScopedCwd cwd(first.path());
    // The "." component is dropped in the join, which leaves the base alone.
    EXPECT_EQ(win32_path(L"."), L"\\\\?\\" + full_path(first.path()));
    EXPECT_EQ(win32_path(L".\\sub.\\CON.csv"),
              L"\\\\?\\" + full_path(first.path()) + L"\\sub.\\CON.csv");
    EXPECT_EQ(win32_path(L"log.txt"), L"\\\\?\\" + full_path(first.path()) + L"\\log.txt");
  }
  // A new working directory is noticed.
  ScopedCwd cwd(second.path());
  // The base is cached, but the current directory is compared on each call, so the change shows.
  // This holds only while nothing in the process has called enter_working_directory, which fixes
  // the base from then on.
  EXPECT_EQ(win32_path(L"log.txt"), L"\\\\?\\" + full_path(second.path()) + L"\\log.txt");
}

}  // namespace
}  // namespace converter::platform
