// The command line: a folder given to the program (dropped on it, or sent to
// it) is converted as if the program had been started there; --help and
// --version only print; anything else is refused before a byte is read or
// written.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace converter::e2e {
namespace {

namespace fs = std::filesystem;
using converter::testing::read_bytes;
using converter::testing::TempDir;

/// A month's folder: two LODAS files of one client, one of them in a subfolder.
void write_month(const TempDir& root, const fs::path& folder) {
  root.write(folder / "a.csv", lodas_file("29098", "12345", "10;1;\r\n"));
  root.write(folder / "sub" / "b.csv", lodas_file("29098", "12345", "10;2;\r\n20;3;\r\n"));
}

/// Names with characters outside every ANSI code page of Windows reach the
/// program only through its wide command line; Wine converts the arguments
/// with the locale's character set.
RunOptions utf8_locale() { return RunOptions{.environment = {{"LC_ALL", "C.UTF-8"}}}; }

TEST(CommandLineTest, FolderArgumentRunsAsIfStartedThere) {
  TempDir root;
  write_month(root, "Lohn");
  // The working folder holds LODAS files of its own, which must stay unread.
  root.write("elsewhere/c.csv", lodas_file("1", "2", "10;9;\r\n"));
  const fs::path lohn = root.path() / "Lohn";
  const fs::path elsewhere = root.path() / "elsewhere";
  const auto elsewhere_before = snapshot(elsewhere);

  // The reference: the program started in the folder itself.
  const RunLog there = run_in(lohn);
  ASSERT_EQ(there.result.exit_status, 0) << there.result.standard_error;
  const std::string summary = read_bytes(lohn / "Zusammenfassung_29098_12345.csv");
  ASSERT_NE(summary.find("10;2;\r\n20;3;\r\n"), std::string::npos);
  fs::remove(lohn / "Zusammenfassung_29098_12345.csv");
  fs::remove(lohn / "log.txt");

  const struct {
    const char* name;
    std::string argument;
  } cases[] = {
      {"absolute", lohn.string()},
      {"relative", "../Lohn"},
      {"trailing separator", "../Lohn/"},
      {"trailing quote left by a shell", "../Lohn\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.arguments = {c.argument};
    const RunLog run = run_in(elsewhere, options);
    ASSERT_EQ(run.result.exit_status, 0) << run.result.standard_error;
    EXPECT_EQ(run.result.standard_error, "");
    // The same records, paths in them relative to the folder, as in a run started there.
    EXPECT_EQ(run.messages, there.messages);
    EXPECT_EQ(read_bytes(lohn / "Zusammenfassung_29098_12345.csv"), summary);
    EXPECT_EQ(read_bytes(lohn / "log.txt"), run.result.standard_output);
    EXPECT_EQ(snapshot(elsewhere), elsewhere_before) << "the working folder was written";
    fs::remove(lohn / "Zusammenfassung_29098_12345.csv");
    fs::remove(lohn / "log.txt");
  }
}

TEST(CommandLineTest, FolderNamesWithBlanksAndCharactersOfEveryScript) {
  const char* names[] = {
      "Lohn Dezember 2026",
      // Umlauts, and letters that no Western ANSI code page holds.
      "L\xC3\xB6hne \xC5\x81\xC3\xB3"
      "d\xC5\xBA \xE4\xB8\xAD\xE6\x96\x87",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TempDir root;
    write_month(root, name);
    root.write("elsewhere/.keep", "");
    RunOptions options = utf8_locale();
    options.arguments = {std::string("../") + name};
    const RunLog run = run_in(root.path() / "elsewhere", options);
    ASSERT_EQ(run.result.exit_status, 0) << run.result.standard_error;
    const std::string summary = read_bytes(root.path() / name / "Zusammenfassung_29098_12345.csv");
    EXPECT_NE(summary.find("10;1;\r\n"), std::string::npos) << "no summary in the folder";
    EXPECT_NE(summary.find("10;2;\r\n20;3;\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(root.path() / name / "log.txt"));
    EXPECT_EQ(snapshot(root.path() / "elsewhere").size(), 1u) << "the working folder was written";
  }
}

TEST(CommandLineTest, FolderDeeperThanMaxPath) {
  // Windows refuses such a folder as a process's current directory unless
  // long paths are enabled for the whole system; the run works in it all the same.
  TempDir root;
  fs::path deep;
  for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  write_month(root, deep);
  RunOptions options;
  options.arguments = {deep.string()};
  const RunLog run = run_in(root.path(), options);
  ASSERT_EQ(run.result.exit_status, 0) << run.result.standard_error;
  EXPECT_NE(read_bytes(root.path() / deep / "Zusammenfassung_29098_12345.csv").find("20;3;"),
            std::string::npos);
  EXPECT_EQ(read_bytes(root.path() / deep / "log.txt"), run.result.standard_output);
  EXPECT_FALSE(fs::exists(root.path() / "log.txt"));
}

TEST(CommandLineTest, HelpAndVersionOnlyPrint) {
  TempDir dir;
  write_month(dir, ".");
  const auto before = snapshot(dir.path());
  const struct {
    const char* argument;
    std::vector<std::string> shown;
  } cases[] = {
      {"--help",
       {"Aufruf:", "Usage:", "<Ordner>", "<folder>", "log.txt", "Exit status: 0",
        "2 refused or not started"}},
      {"-h", {"Usage:"}},
      {"/?", {"Usage:"}},
      {"--version", {std::string("orvik DATEV LODAS converter ") + CONVERTER_VERSION + "\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    RunOptions options;
    options.arguments = {c.argument};
    options.working_directory = dir.path();
    const RunResult run = run_converter(options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.standard_error, "");
    for (const auto& text : c.shown) {
      EXPECT_NE(run.standard_output.find(text), std::string::npos) << text << "\n"
                                                                   << run.standard_output;
    }
    EXPECT_EQ(run.standard_output.find(kBanner), std::string::npos) << "a conversion ran";
    EXPECT_EQ(snapshot(dir.path()), before) << "a file was written";
  }
  RunOptions version;
  version.arguments = {"--version"};
  version.working_directory = dir.path();
  EXPECT_EQ(run_converter(version).standard_output,
            std::string("orvik DATEV LODAS converter ") + CONVERTER_VERSION + "\n");
}

TEST(CommandLineTest, RefusedCommandLinesReadAndWriteNothing) {
  TempDir dir;
  write_month(dir, ".");
  dir.write("locked/x.csv", lodas_file("1", "2", "10;1;\r\n"));
  fs::permissions(dir.path() / "locked", fs::perms::none);
  // The unprivileged run must reach the folder it starts in.
  fs::permissions(dir.path(), fs::perms::all);
  const auto before_listing = [&] {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir.path())) {
      names.push_back(item.path().filename().string());
    }
    return sorted(names);
  }();
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
    bool posix_only;
  } cases[] = {
      {"unknown option", {"--hilfe"}, "Unknown option \"--hilfe\". Expected a folder", false},
      {"a file", {"a.csv"}, "\"a.csv\" is a file, not a folder. Drop the folder that holds", false},
      {"a missing folder", {"Nirgends"}, "The folder \"Nirgends\" does not exist", false},
      {"two folders", {"sub", "sub"}, "2 files or folders at once", false},
      {"option and folder", {"--help", "sub"}, "2 files or folders at once", false},
      // Permission bits hold only for an unprivileged process on POSIX.
      {"a folder that cannot be opened",
       {"locked"},
       "The folder \"locked\" cannot be opened: Permission denied (os error 13)",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.posix_only && converter_is_windows_program()) continue;
    RunOptions options;
    options.arguments = c.arguments;
    options.working_directory = dir.path();
    options.unprivileged = c.posix_only;
    const RunResult run = run_converter(options);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << run.standard_error;
    if (!c.posix_only) {
      EXPECT_NE(run.standard_error.find("Hilfe: orvik_converter_datev_lodas --help"),
                std::string::npos)
          << run.standard_error;
    }
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir.path())) {
      names.push_back(item.path().filename().string());
    }
    EXPECT_EQ(sorted(names), before_listing) << "a file was written";
  }
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir.path() / "locked" / "log.txt"));
}

}  // namespace
}  // namespace converter::e2e
