// The program on a terminal of its own, as after a double-click in Explorer:
// Wine gives a Windows program started on a terminal a console on which it is
// the only process. Started without a folder, it first shows the folder it
// would merge and waits for Enter. A failed run, or one that merged copies of
// a file, then keeps the window open with a prompt until Enter is pressed;
// redirected or plain successful runs, and POSIX programs, end at once.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace converter::e2e {
namespace {

using converter::testing::TempDir;
using std::chrono::steady_clock;

constexpr std::string_view kPrompt = "Press Enter to close this window";
constexpr std::string_view kQuestion = "Is this the month's folder? Then press Enter.";

/// The converter running on a new pseudo-terminal; killed if still running at the end.
class TerminalRun {
 public:
  TerminalRun(const std::filesystem::path& dir, const std::string& pause_ms, bool stdin_null,
              const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> args = converter_command();
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Wide enough that no line of the run wraps.
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 250;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("ORVIK_CONVERTER_PAUSE_MS", pause_ms.c_str(), 1);
      // A UTF-8 terminal, on which Wine shows the console's characters as UTF-8.
      setenv("LC_ALL", "C.UTF-8", 1);
      if (stdin_null) {
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, 0) < 0) _exit(125);
      }
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  bool started() const { return pid_ > 0; }

  /// Reads the terminal until `text` has appeared or `timeout` has passed.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      if (steady_clock::now() >= deadline || !read_some(deadline)) return false;
    }
    return true;
  }

  /// Whether the program ended within `timeout`; its output is read meanwhile,
  /// so that a full terminal cannot hold it up.
  bool ends_within(std::chrono::milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        ended_ = true;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      }
      if (steady_clock::now() >= deadline) return false;
      if (!read_some(std::min(deadline, steady_clock::now() + std::chrono::milliseconds(100)))) {
        usleep(20 * 1000);  // the terminal closed: only the exit is left to wait for
      }
    }
  }

  /// Answers the question of a start without a folder, which only a Windows
  /// program on a console of its own asks.
  void answer_question() {
    if (!converter_is_windows_program()) return;
    ASSERT_TRUE(wait_for_output(kQuestion, std::chrono::seconds(60))) << output_;
    type("\r");
  }

  /// Checks that the program waits, as at its prompt, until Enter is typed,
  /// and that it then ends with exit status `status`.
  void expect_waits_for_enter(int status) {
    EXPECT_FALSE(ends_within(std::chrono::seconds(3))) << "did not wait";
    type("\r");
    ASSERT_TRUE(ends_within(std::chrono::seconds(60))) << "Enter did not end the wait";
    EXPECT_EQ(exit_status_, status);
  }

  void type(std::string_view keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int exit_status() const { return exit_status_; }
  const std::string& output() const { return output_; }

 private:
  bool read_some(steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  int exit_status_ = -1;
  std::string output_;
};

class ConsoleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.write("a.csv", lodas_file("1", "2", "10;1;\r\n")); }
  /// The summary's name taken by a folder: the run fails when it writes it.
  void make_run_fail() const {
    std::filesystem::remove(dir_.path() / "Zusammenfassung_1_2.csv");
    std::filesystem::create_directory(dir_.path() / "Zusammenfassung_1_2.csv");
  }

  TempDir dir_;
};

TEST_F(ConsoleWindowTest, FailedRunAloneOnItsConsoleWaitsForEnter) {
  if (!converter_is_windows_program()) GTEST_SKIP() << "a terminal stays open on POSIX";
  make_run_fail();
  TerminalRun run(dir_.path(), "600000", /*stdin_null=*/false);
  ASSERT_TRUE(run.started());
  run.answer_question();
  ASSERT_TRUE(run.wait_for_output(kPrompt, std::chrono::seconds(60))) << run.output();
  // Umlauts reach the console as characters, whatever its code page.
  EXPECT_NE(run.output().find("Eingabetaste dr\xC3\xBC"
                              "cken, um das Fenster zu schlie\xC3\x9F"
                              "en"),
            std::string::npos)
      << run.output();
  // The prompt comes after the error report.
  EXPECT_LT(run.output().find("Error: IoError occurred"), run.output().find(kPrompt));
  run.expect_waits_for_enter(1);
}

TEST_F(ConsoleWindowTest, WaitEndsAfterItsTimeout) {
  if (!converter_is_windows_program()) GTEST_SKIP() << "a terminal stays open on POSIX";
  make_run_fail();
  // The folder given, as when dropped: no question, whose wait would end first.
  TerminalRun run(dir_.path(), "500", /*stdin_null=*/false, {"."});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.ends_within(std::chrono::seconds(60)));
  EXPECT_EQ(run.exit_status(), 1);
  EXPECT_NE(run.output().find(kPrompt), std::string::npos) << run.output();
}

TEST_F(ConsoleWindowTest, RunWithCopiesShowsThemAndWaits) {
  if (!converter_is_windows_program()) GTEST_SKIP() << "a terminal stays open on POSIX";
  // a.csv and twelve copies: ten are named, the rest are left to the log.
  const std::string file = lodas_file("1", "2", "10;1;\r\n");
  for (int i = 1; i <= 12; ++i) dir_.write("sub/k" + std::to_string(i) + ".csv", file);
  TerminalRun run(dir_.path(), "600000", /*stdin_null=*/false);
  ASSERT_TRUE(run.started());
  run.answer_question();
  ASSERT_TRUE(run.wait_for_output(kPrompt, std::chrono::seconds(60))) << run.output();
  const std::string& shown = run.output();
  const std::size_t record = shown.find("Attention: 12 file(s) with the same data");
  ASSERT_NE(record, std::string::npos) << shown;
  // The log's closing record first, then the notice in German and English.
  const std::size_t notice =
      shown.find("Achtung: 12 Dateien enthalten dieselben Bewegungsdaten", record);
  ASSERT_NE(notice, std::string::npos) << shown;
  EXPECT_LT(notice, shown.find("Attention: 12 files hold the same movement data", notice)) << shown;
  EXPECT_NE(
      shown.find("keep one in the folder and take the others out, run the program again", notice),
      std::string::npos)
      << shown;
  // Five named in each language, the rest counted.
  for (const std::string_view named_as : {".csv: wie ", ".csv: same as "}) {
    std::size_t named = 0;
    for (std::size_t at = shown.find(named_as, notice); at != std::string::npos;
         at = shown.find(named_as, at + 1)) {
      ++named;
    }
    EXPECT_EQ(named, 5u) << named_as << "\n" << shown;
  }
  EXPECT_NE(shown.find("sub\\k", notice), std::string::npos) << "paths with Windows separators";
  EXPECT_NE(shown.find("    und 7 weitere Dateien", notice), std::string::npos) << shown;
  EXPECT_LT(shown.find("    and 7 more files", notice), shown.find(kPrompt, notice));
  run.expect_waits_for_enter(0);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "Zusammenfassung_1_2.csv"));
}

TEST_F(ConsoleWindowTest, RunWithSeveralMonthsOfAClientShowsThemAndWaitsOnce) {
  if (!converter_is_windows_program()) GTEST_SKIP() << "a terminal stays open on POSIX";
  // Record 20 names its accounting month.
  const std::string months = "\r\n[Satzbeschreibung]\r\n20;t;abrechnung_zeitraum#bwd;\r\n";
  dir_.write("nov.csv", lodas_file("1", "7", "20;01/11/2026;\r\n20;01/11/2026;\r\n", months));
  dir_.write("alt/okt.csv", lodas_file("1", "7", "20;01/10/2026;\r\n", months));
  for (const bool with_copy : {false, true}) {
    SCOPED_TRACE(with_copy ? "with a copy" : "months only");
    if (with_copy) dir_.write("copy.csv", lodas_file("1", "2", "10;1;\r\n"));
    TerminalRun run(dir_.path(), "600000", /*stdin_null=*/false);
    ASSERT_TRUE(run.started());
    run.answer_question();
    ASSERT_TRUE(run.wait_for_output(kPrompt, std::chrono::seconds(60))) << run.output();
    const std::string& shown = run.output();
    const std::size_t record = shown.find(
        "Attention: Beraternummer 1; Mandantennummer 7: entries for 2 accounting periods");
    ASSERT_NE(record, std::string::npos) << shown;
    const std::size_t notice = shown.find(
        "Achtung: Beraternummer 1, Mandantennummer 7: Bewegungsdaten aus mehreren "
        "Abrechnungsmonaten.",
        record);
    ASSERT_NE(notice, std::string::npos) << shown;
    EXPECT_NE(shown.find("01/11/2026: 2 Eintr\xC3\xA4ge aus nov.csv", notice), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("01/10/2026: 1 Eintrag aus alt\\okt.csv", notice), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("01/10/2026: 1 entry from alt\\okt.csv", notice), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("take them out, run the program again, and only then import", notice),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("diese herausnehmen, das Programm erneut starten", notice),
              std::string::npos)
        << shown;
    // With copies too: both in one notice, and one wait.
    EXPECT_EQ(
        shown.find("Achtung: 1 Datei enth\xC3\xA4lt dieselben Bewegungsdaten") != std::string::npos,
        with_copy)
        << shown;
    EXPECT_EQ(shown.find(kPrompt), shown.rfind(kPrompt)) << shown;
    run.expect_waits_for_enter(0);
  }
}

TEST_F(ConsoleWindowTest, RunWithARepeatedExportAndRefusedLinesShowsThemAndWaitsOnce) {
  if (!converter_is_windows_program()) GTEST_SKIP() << "a terminal stays open on POSIX";
  // Two of three lines again: a second export; two values where the header
  // describes one: a line LODAS would refuse.
  dir_.write("nov.csv", lodas_file("1", "5", "10;1;\r\n10;2;\r\n10;3;\r\n"));
  dir_.write("nov_neu.csv", lodas_file("1", "5", "10;1;\r\n10;2;\r\n10;4;\r\n"));
  dir_.write("fehler.csv", lodas_file("1", "6", "10;1;2;\r\n"));
  TerminalRun run(dir_.path(), "600000", /*stdin_null=*/false);
  ASSERT_TRUE(run.started());
  run.answer_question();
  ASSERT_TRUE(run.wait_for_output(kPrompt, std::chrono::seconds(60))) << run.output();
  const std::string& shown = run.output();
  const std::size_t record = shown.find("Attention: 1 file(s) with lines that LODAS would refuse");
  ASSERT_NE(record, std::string::npos) << shown;
  const std::size_t repeated = shown.find(
      "Achtung: 1 Datei wiederholt die meisten Bewegungszeilen einer fr\xC3\xBCheren Datei",
      record);
  ASSERT_NE(repeated, std::string::npos) << shown;
  // The file read second is named, with the first.
  for (const std::string named : {": wiederholt ", ": repeats "}) {
    EXPECT_TRUE(shown.find("nov_neu.csv" + named + "nov.csv", repeated) != std::string::npos ||
                shown.find("nov.csv" + named + "nov_neu.csv", repeated) != std::string::npos)
        << shown;
  }
  EXPECT_NE(shown.find("Keep the newer export, move the older one out of the folder", repeated),
            std::string::npos)
      << shown;
  const std::size_t refused = shown.find(
      "Achtung: 1 Datei mit Zeilen, die LODAS ablehnen oder falsch lesen w\xC3\xBCrde:", repeated);
  ASSERT_NE(refused, std::string::npos) << shown;
  EXPECT_NE(shown.find("    fehler.csv", refused), std::string::npos) << shown;
  EXPECT_NE(shown.find("Whoever exported the file must correct it", repeated), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find(kPrompt), shown.rfind(kPrompt)) << "one notice, one wait";
  run.expect_waits_for_enter(0);
}

TEST_F(ConsoleWindowTest, NoWaitWhenInputIsRedirectedOrTheRunSucceeds) {
  const struct {
    const char* name;
    bool fail;
    bool copy;
    bool stdin_null;
    bool posix_too;
  } cases[] = {
      {"success on its own terminal", false, false, false, true},
      {"failure with input from /dev/null", true, false, true, true},
      {"copies with input from /dev/null", false, true, true, true},
      // POSIX programs never wait: the terminal of a shell stays open.
      {"failure on its own terminal", true, false, false, false},
      {"copies on its own terminal", false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (converter_is_windows_program() && !c.posix_too) continue;
    if (c.fail) {
      make_run_fail();
    } else {
      std::filesystem::remove(dir_.path() / "Zusammenfassung_1_2.csv");
    }
    if (c.copy) dir_.write("copy.csv", lodas_file("1", "2", "10;1;\r\n"));
    TerminalRun run(dir_.path(), "600000", c.stdin_null);
    ASSERT_TRUE(run.started());
    // Input from /dev/null is no console: nothing is asked.
    if (!c.stdin_null) run.answer_question();
    ASSERT_TRUE(run.ends_within(std::chrono::seconds(60))) << run.output();
    EXPECT_EQ(run.exit_status(), c.fail ? 1 : 0);
    EXPECT_EQ(run.output().find(kPrompt), std::string::npos);
    if (c.stdin_null || !converter_is_windows_program()) {
      EXPECT_EQ(run.output().find(kQuestion), std::string::npos);
    }
  }
}

TEST_F(ConsoleWindowTest, StartWithoutAFolderShowsItAndWritesNothingBeforeEnter) {
  if (!converter_is_windows_program()) GTEST_SKIP() << "a terminal stays open on POSIX";
  TerminalRun run(dir_.path(), "600000", /*stdin_null=*/false);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_output(kQuestion, std::chrono::seconds(60))) << run.output();
  // The folder's full path, as Windows names it, in German first.
  const std::string folder = "\\" + dir_.path().filename().string();
  const std::size_t german = run.output().find(
      "Das Programm fasst die LODAS-Dateien in diesem Ordner und allen seinen Unterordnern "
      "zusammen:");
  ASSERT_NE(german, std::string::npos) << run.output();
  EXPECT_NE(run.output().find(":\\", german), std::string::npos) << run.output();
  EXPECT_NE(run.output().find(folder, german), std::string::npos) << run.output();
  EXPECT_FALSE(run.ends_within(std::chrono::seconds(3))) << "did not wait";
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "log.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Zusammenfassung_1_2.csv"));
  EXPECT_EQ(run.output().find(kBanner), std::string::npos) << run.output();

  run.type("\r");
  ASSERT_TRUE(run.ends_within(std::chrono::seconds(60))) << "Enter did not start the run";
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_LT(run.output().find(kQuestion), run.output().find(kBanner)) << run.output();
  EXPECT_EQ(converter::testing::read_bytes(dir_.path() / "Zusammenfassung_1_2.csv"),
            lodas_file("1", "2", "10;1;\r\n"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "log.txt"));
}

TEST_F(ConsoleWindowTest, StartWithoutAFolderLeftUnansweredDoesNothing) {
  if (!converter_is_windows_program()) GTEST_SKIP() << "a terminal stays open on POSIX";
  const auto before = snapshot(dir_.path());
  TerminalRun run(dir_.path(), "500", /*stdin_null=*/false);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.ends_within(std::chrono::seconds(60)));
  EXPECT_EQ(run.exit_status(), 2);
  EXPECT_NE(run.output().find(kQuestion), std::string::npos) << run.output();
  EXPECT_EQ(run.output().find(kBanner), std::string::npos) << run.output();
  EXPECT_EQ(snapshot(dir_.path()), before) << "a file was written";
}

TEST_F(ConsoleWindowTest, DroppedFolderIsNotAsked) {
  const std::filesystem::path parent = dir_.path().parent_path();
  TerminalRun run(parent, "600000", /*stdin_null=*/false, {dir_.path().filename().string()});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.ends_within(std::chrono::seconds(60))) << run.output();
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_EQ(run.output().find(kQuestion), std::string::npos) << run.output();
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "Zusammenfassung_1_2.csv"));
}

TEST_F(ConsoleWindowTest, DroppedFileIsRefusedAndTheWindowWaits) {
  if (!converter_is_windows_program()) GTEST_SKIP() << "a terminal stays open on POSIX";
  dir_.write("Lohn/a.csv", lodas_file("1", "2", "10;1;\r\n"));
  TerminalRun run(dir_.path() / "Lohn", "600000", /*stdin_null=*/false, {"a.csv"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_output(kPrompt, std::chrono::seconds(60))) << run.output();
  EXPECT_NE(run.output().find("\"a.csv\" is a file, not a folder. Drop the folder that holds the "
                              "LODAS files onto the program."),
            std::string::npos)
      << run.output();
  EXPECT_NE(run.output().find("Bitte den Ordner, der die LODAS-Dateien enth\xC3\xA4lt, auf das "
                              "Programm ziehen."),
            std::string::npos)
      << run.output();
  EXPECT_LT(run.output().find("is a file"), run.output().find(kPrompt));
  run.expect_waits_for_enter(2);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Lohn" / "log.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Lohn" / "Zusammenfassung_1_2.csv"));

  // Left alone, the window closes after the wait like after any failure.
  TerminalRun unattended(dir_.path() / "Lohn", "500", /*stdin_null=*/false, {"a.csv"});
  ASSERT_TRUE(unattended.started());
  ASSERT_TRUE(unattended.ends_within(std::chrono::seconds(60)));
  EXPECT_EQ(unattended.exit_status(), 2);
  EXPECT_NE(unattended.output().find(kPrompt), std::string::npos) << unattended.output();
}

TEST(ConsoleInterruptTest, CtrlCLeavesEveryShownLineInTheLogFile) {
  if (!converter_is_windows_program()) GTEST_SKIP() << "Windows console behaviour";
  TempDir dir;
  // Enough files that the run is still reading when Ctrl+C comes.
  for (int i = 0; i < 3000; ++i) {
    dir.write("f" + std::to_string(i) + ".csv", lodas_file("1", std::to_string(i), "10;1;\r\n"));
  }
  // The folder given: no question, whose wait the 0 would end at once.
  TerminalRun run(dir.path(), "0", /*stdin_null=*/false, {"."});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_output("Reading file f", std::chrono::seconds(60))) << run.output();
  run.type("\x03");
  ASSERT_TRUE(run.ends_within(std::chrono::seconds(60)));
  ASSERT_EQ(run.output().find("Writing to file"), std::string::npos) << "ended before Ctrl+C";

  // Each file name shown on the terminal is in log.txt, also those of the last
  // second, which the once-a-second flush would not have written yet.
  const std::string log = converter::testing::read_bytes(dir.path() / "log.txt");
  const std::string& shown = run.output();
  int names = 0;
  for (std::size_t at = shown.find("Reading file f"); at != std::string::npos;
       at = shown.find("Reading file f", at + 1)) {
    const std::size_t end = shown.find(".csv", at);
    if (end == std::string::npos) break;  // cut off by the end
    const std::string line = shown.substr(at, end + 4 - at);
    EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
    ++names;
  }
  EXPECT_GT(names, 0);
}

}  // namespace
}  // namespace converter::e2e
