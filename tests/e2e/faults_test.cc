// End-to-end: faults during a run. Every run must end with the documented
// status and report, keep every summary file written before the fault, and
// leave every file that existed before the run exactly as it was.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace converter::e2e {
namespace {

namespace fs = std::filesystem;
using converter::testing::read_bytes;
using converter::testing::TempDir;

const std::string kBanner = "Starting orvik DATEV Lodas converter (version 0.4.1)";
// Faults made with POSIX means: symbolic links to /dev/full, permissions, file
// size limits and descriptors.
constexpr const char* kPosixOnly = "POSIX fault injection";

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string io_report(const std::string& cause) {
  return "Error: IoError occurred\n\nCaused by:\n    " + cause + "\n";
}

/// Every regular file below `dir` with its bytes; links are not followed.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (item.is_symlink() || !item.is_regular_file()) continue;
    files[fs::relative(item.path(), dir).string()] = read_bytes(item.path());
  }
  return files;
}

/// Nothing that existed before the run has changed.
void expect_unchanged(const fs::path& dir, const std::map<std::string, std::string>& before) {
  for (const auto& [name, bytes] : before) {
    EXPECT_EQ(read_bytes(dir / name), bytes) << name << " changed";
  }
}

/// The messages of a log file's lines; every line must be a well-formed log line.
std::vector<std::string> log_messages(const std::string& log) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "log ends without LF";
    if (end == std::string::npos) end = log.size();
    messages.push_back(message_of(log.substr(start, end - start)));
    start = end + 1;
  }
  return messages;
}

// ---------------------------------------------------------------------------
// Starting the program with its standard streams attached in unusual ways.

enum class Sink { kCapture, kClosed, kDevFull, kBrokenPipe };

const char* sink_name(Sink sink) {
  switch (sink) {
    case Sink::kCapture:
      return "captured";
    case Sink::kClosed:
      return "closed";
    case Sink::kDevFull:
      return "/dev/full";
    case Sink::kBrokenPipe:
      return "broken pipe";
  }
  return "?";
}

struct Launch {
  fs::path working_directory;
  Sink out = Sink::kCapture;
  Sink err = Sink::kCapture;
  /// RLIMIT_FSIZE for the program; writes beyond it fail with EFBIG.
  rlim_t file_size_limit = RLIM_INFINITY;
};

/// Runs the converter with standard output and error attached as asked and
/// waits for it. Captured streams go to files outside the working directory.
RunResult launch(const Launch& how) {
  TempDir capture;
  const fs::path out_path = capture.path() / "stdout";
  const fs::path err_path = capture.path() / "stderr";
  int broken[2];
  if (pipe2(broken, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  close(broken[0]);  // nobody will ever read: writes fail with EPIPE
  const std::string program = converter_path().string();

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(how.working_directory.c_str()) != 0) _exit(126);
    // Every source descriptor is opened before any target is touched, so that
    // no source can land on 0, 1 or 2 by chance.
    auto source = [&](Sink sink, const fs::path& capture_path) {
      switch (sink) {
        case Sink::kCapture:
          return open(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        case Sink::kDevFull:
          return open("/dev/full", O_WRONLY | O_CLOEXEC);
        case Sink::kBrokenPipe:
          return broken[1];
        case Sink::kClosed:
          break;
      }
      return -1;
    };
    const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out_fd = source(how.out, out_path);
    const int err_fd = source(how.err, err_path);
    dup2(in_fd, 0);
    if (out_fd >= 0) dup2(out_fd, 1);
    if (err_fd >= 0) dup2(err_fd, 2);
    if (how.out == Sink::kClosed) close(1);
    if (how.err == Sink::kClosed) close(2);
    if (how.file_size_limit != RLIM_INFINITY) {
      const rlimit limit{how.file_size_limit, how.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      // Ignored signals stay ignored across exec: a write past the limit then
      // fails with EFBIG instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
    }
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(program.c_str(), argv);
    _exit(127);
  }
  close(broken[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  RunResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.standard_output = read_bytes(out_path);
  result.standard_error = read_bytes(err_path);
  return result;
}

// ---------------------------------------------------------------------------
// A tree of five clients, one input file each, so each summary file equals its
// input file byte for byte. Client 3's file is large (beyond a file size limit
// of 64 KiB).

constexpr int kBigLines = 8000;

/// Summary file name -> the content it must have.
struct Clients {
  std::map<std::string, std::string> summaries;
};

Clients write_clients(const TempDir& dir) {
  Clients clients;
  for (int i = 1; i <= 5; ++i) {
    std::string data = "10;" + std::to_string(i) +
                       ";M\xFC"
                       "ller\r\n";
    if (i == 3) {
      for (int line = 0; line < kBigLines; ++line) {
        data += "10;3;" + std::to_string(line) + ";x\r\n";
      }
    }
    const std::string content = lodas_file("4711", std::to_string(i), data);
    dir.write("client" + std::to_string(i) + (i % 2 ? "/in.csv" : ".csv"), content);
    clients.summaries["Zusammenfassung_4711_" + std::to_string(i) + ".csv"] = content;
  }
  return clients;
}

/// Checks the summary files after a run that failed on `failing` (or "" for a
/// run that succeeded): each file whose writing finished is complete, no file
/// was started after the failure, and groups never started have no file.
/// Returns how many were completed before the failure.
int check_summaries(const fs::path& dir, const std::vector<std::string>& messages,
                    const Clients& clients, const std::string& failing) {
  int completed = 0;
  bool failed = false;
  std::vector<std::string> order;
  for (const auto& m : with_prefix(messages, "Writing to file ")) order.push_back(m.substr(16));
  for (const std::string& name : order) {
    SCOPED_TRACE(name);
    if (failed) ADD_FAILURE() << "a summary file was started after the failure";
    if (name == failing) {
      failed = true;
      continue;
    }
    EXPECT_EQ(read_bytes(dir / name), clients.summaries.at(name));
    ++completed;
  }
  for (const auto& [name, content] : clients.summaries) {
    if (std::find(order.begin(), order.end(), name) == order.end()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name << " was never started";
    }
  }
  EXPECT_EQ(failed, !failing.empty()) << "the failing file was never started";
  return completed;
}

// ---------------------------------------------------------------------------

struct SummaryFault {
  const char* name;
  std::function<void(const fs::path& target)> setup;
  std::string cause;
  bool exists_record;  // "File already exists, overwriting it" before the failure
  bool unprivileged = false;
  rlim_t file_size_limit = RLIM_INFINITY;
};

TEST(FaultsTest, SummaryFileThatCannotBeWrittenEndsTheRunAndKeepsEarlierFiles) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  constexpr rlim_t kLimit = 64 * 1024;
  const SummaryFault faults[] = {
      {"no space left on the device",
       [](const fs::path& target) { fs::create_symlink("/dev/full", target); },
       "No space left on device (os error 28)", true},
      {"name taken by a directory", [](const fs::path& target) { fs::create_directory(target); },
       "Is a directory (os error 21)", true},
      {"read-only file of that name",
       [](const fs::path& target) {
         write_file(target, "left by an earlier run\r\n");
         chmod(target.c_str(), 0444);
       },
       "Permission denied (os error 13)", true, true},
      {"file size limit reached part-way", [](const fs::path&) {}, "File too large (os error 27)",
       false, false, kLimit},
  };
  const std::string failing = "Zusammenfassung_4711_3.csv";

  for (const SummaryFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // The group order is random; repeat until a file was completed before the
    // failing one (each try has a chance of 4 in 5).
    int completed_before = 0;
    for (int attempt = 0; attempt < 8 && completed_before == 0; ++attempt) {
      TempDir dir;
      const Clients clients = write_clients(dir);
      fault.setup(dir.path() / failing);
      if (fault.unprivileged) chmod(dir.path().c_str(), 0777);
      const auto before = snapshot(dir.path());

      RunResult result;
      if (fault.file_size_limit != RLIM_INFINITY) {
        result =
            launch({.working_directory = dir.path(), .file_size_limit = fault.file_size_limit});
      } else {
        result =
            run_converter({.working_directory = dir.path(), .unprivileged = fault.unprivileged});
      }
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.standard_error, io_report(fault.cause));
      const std::string log = read_bytes(dir.path() / "log.txt");
      EXPECT_EQ(log, result.standard_output);
      const auto messages = log_messages(log);

      // The log ends with the records of the failing file.
      std::vector<std::string> tail = {"Writing to file " + failing};
      if (fault.exists_record) tail.push_back("    File already exists, overwriting it");
      ASSERT_GE(messages.size(), tail.size());
      EXPECT_EQ(
          std::vector<std::string>(messages.end() - static_cast<long>(tail.size()), messages.end()),
          tail);

      completed_before = check_summaries(dir.path(), messages, clients, failing);
      if (fault.file_size_limit != RLIM_INFINITY) {
        // The partly written file stays: exactly the bytes up to the limit.
        const std::string partial = read_bytes(dir.path() / failing);
        EXPECT_EQ(partial.size(), fault.file_size_limit);
        EXPECT_EQ(partial, clients.summaries.at(failing).substr(0, partial.size()));
      }
      expect_unchanged(dir.path(), before);
    }
    EXPECT_GT(completed_before, 0);
  }
}

TEST(FaultsTest, LogFileThatCannotBeWrittenLosesNoConsoleLineAndNoSummary) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  struct Case {
    const char* name;
    std::function<void(const fs::path& log)> setup;
    // Expected on standard error, as "cannot <operation> log file ...log.txt: <cause>".
    const char* operation;
    const char* cause;
    bool unprivileged = false;
  };
  const Case cases[] = {
      {"log.txt is a directory", [](const fs::path& log) { fs::create_directory(log); }, "open",
       "Is a directory (os error 21)"},
      {"log.txt is read-only",
       [](const fs::path& log) {
         write_file(log, "an old log\n");
         chmod(log.c_str(), 0444);
       },
       "open", "Permission denied (os error 13)", true},
      // The buffer overflows several times, so writes are attempted and fail.
      {"the device of log.txt is full",
       [](const fs::path& log) { fs::create_symlink("/dev/full", log); }, "write",
       "No space left on device (os error 28)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Clients clients = write_clients(dir);
    for (int i = 0; i < 400; ++i) dir.write("notes/note" + std::to_string(i) + ".txt", "none\n");
    c.setup(dir.path() / "log.txt");
    if (c.unprivileged) chmod(dir.path().c_str(), 0777);
    const auto before = snapshot(dir.path());

    RunLog run = run_in(dir.path(), {.unprivileged = c.unprivileged});
    EXPECT_EQ(run.result.exit_status, 0);
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.front(), kBanner);
    EXPECT_EQ(with_prefix(run.messages, "    Wrote 1 entries").size(), 4u);
    EXPECT_EQ(
        with_prefix(run.messages, "    Wrote " + std::to_string(kBigLines + 1) + " entries").size(),
        1u);
    EXPECT_EQ(check_summaries(dir.path(), run.messages, clients, ""), 5);

    // Standard error holds the logger's diagnostics and nothing else.
    const std::string& err = run.result.standard_error;
    std::size_t expected_diagnostics = 0;
    for (std::size_t at = 0; at < err.size();) {
      const std::size_t end = err.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      const std::string line = err.substr(at, end - at);
      EXPECT_EQ(line.rfind("orvik logger: cannot ", 0), 0u) << line;
      EXPECT_NE(line.find("log.txt: "), std::string::npos) << line;
      expected_diagnostics +=
          line.find(std::string("cannot ") + c.operation) != std::string::npos &&
          line.find(c.cause) != std::string::npos;
      at = end + 1;
    }
    EXPECT_GT(expected_diagnostics, 0u) << err;
    expect_unchanged(dir.path(), before);
  }
}

TEST(FaultsTest, StandardStreamsClosedOrFailingChangeNothingButTheConsole) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  struct Case {
    Sink out;
    Sink err;
  };
  const Case cases[] = {
      {Sink::kClosed, Sink::kCapture},     {Sink::kCapture, Sink::kClosed},
      {Sink::kClosed, Sink::kClosed},      {Sink::kDevFull, Sink::kCapture},
      {Sink::kCapture, Sink::kDevFull},    {Sink::kDevFull, Sink::kDevFull},
      {Sink::kBrokenPipe, Sink::kCapture}, {Sink::kBrokenPipe, Sink::kBrokenPipe},
  };
  for (const Case& c : cases) {
    for (const bool fail : {false, true}) {
      SCOPED_TRACE(std::string("stdout ") + sink_name(c.out) + ", stderr " + sink_name(c.err) +
                   (fail ? ", failing run" : ", successful run"));
      TempDir dir;
      const Clients clients = write_clients(dir);
      const std::string failing = fail ? "Zusammenfassung_4711_2.csv" : "";
      if (fail) fs::create_directory(dir.path() / failing);
      const auto before = snapshot(dir.path());

      const RunResult result =
          launch({.working_directory = dir.path(), .out = c.out, .err = c.err});
      EXPECT_EQ(result.exit_status, fail ? 1 : 0);
      // The log file holds every record once and nothing else: no stream that
      // was closed at the start was taken over by the log or a summary file.
      const std::string log = read_bytes(dir.path() / "log.txt");
      const auto messages = log_messages(log);
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.front(), kBanner);
      EXPECT_EQ(with_prefix(messages, kBanner).size(), 1u);
      if (fail) {
        EXPECT_EQ(messages.back(), "    File already exists, overwriting it");
      } else {
        EXPECT_EQ(with_prefix(messages, "    Wrote ").size(), 5u);
      }
      check_summaries(dir.path(), messages, clients, failing);
      if (c.out == Sink::kCapture) {
        EXPECT_EQ(result.standard_output, log);
      }
      if (c.err == Sink::kCapture) {
        EXPECT_EQ(result.standard_error, fail ? io_report("Is a directory (os error 21)") : "");
      }
      expect_unchanged(dir.path(), before);
    }
  }
}

// ---------------------------------------------------------------------------

/// A LODAS file of exactly `size` bytes; its marker starts at `marker_at`.
/// Without `client_in_header` the client number is the data section's last
/// bytes, "MandantenNr=4711", so its digits end at the end of the file.
std::string sized_lodas(std::size_t size, std::size_t marker_at, bool client_in_header) {
  std::string content = "BeraterNr=29098\r\n";
  if (client_in_header) content += "MandantenNr=4711\r\n";
  content += std::string(marker_at - content.size() - 2, '*') + "\r\n";
  content += "[Bewegungsdaten]\r\n";
  const std::string tail = client_in_header ? "" : "MandantenNr=4711";
  while (content.size() + tail.size() < size) {
    const std::size_t room = size - content.size() - tail.size();
    const std::string line = "10;1;\xE4\xF6\xFC;x\r\n";  // Windows-1252 umlauts
    content += room >= line.size() ? line : std::string(room, 'x');
  }
  return content + tail;
}

TEST(FaultsTest, InputFilesAtBufferSizeBoundaries) {
  struct Case {
    const char* name;
    std::string content;
    const char* warning;  // nullptr: the summary equals the input
    int entries = 0;      // lines of the data, a last one without a break included
  };
  const std::string head = "BeraterNr=1\r\nMandantenNr=2\r\n";
  const std::string no_break =
      head + std::string(8192 - head.size() - 18, 'h') + "\r\n[Bewegungsdaten]";
  const Case cases[] = {
      {"0 bytes", "", "Beraternummer not found"},
      {"1 byte", "B", "Beraternummer not found"},
      {"8192 bytes, client number ends at the last byte", sized_lodas(8192, 8158, false), nullptr,
       1},
      {"8193 bytes, client number ends at the last byte", sized_lodas(8193, 8000, false), nullptr,
       14},
      {"8193 bytes, marker line ends at the last byte", sized_lodas(8193, 8175, true), nullptr, 0},
      {"8192 bytes, marker at the end without a line break", no_break, "Bewegungsdaten not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("in.csv", c.content);
    const auto before = snapshot(dir.path());
    RunLog run = run_in(dir.path());
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(run.result.standard_error, "");
    const auto read = std::find(run.messages.begin(), run.messages.end(), "Reading file in.csv");
    ASSERT_NE(read, run.messages.end());
    ASSERT_NE(read + 1, run.messages.end());
    if (c.warning != nullptr) {
      EXPECT_EQ(*(read + 1),
                std::string("    Error while reading file, skipping it: ") + c.warning);
      EXPECT_EQ(with_prefix(run.messages, "Writing to file").size(), 0u);
    } else {
      EXPECT_EQ(*(read + 1), "    Found " + std::to_string(c.entries) + " entries");
      EXPECT_EQ(read_bytes(dir.path() / "Zusammenfassung_29098_4711.csv"), c.content);
    }
    expect_unchanged(dir.path(), before);
  }
}

// ---------------------------------------------------------------------------
// Sizes that take seconds: the suite's name puts them under the label "long".

TEST(FaultsLongTest, FileOfTwoGibibytesAndOneByteIsReadWhole) {
  // A 32-bit program cannot hold 2 GiB in memory.
  if (converter_is_windows_program()) GTEST_SKIP() << "needs a 64-bit address space";
  TempDir dir;
  const fs::path big = dir.path() / "big.csv";
  constexpr off_t kSize = (off_t{1} << 31) + 1;
  // Sparse: zeros up to the adviser number in the last bytes. The client
  // number is missing, so the warning shows the file was read to its end.
  const std::string tail = "BeraterNr=1";
  {
    const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), kSize - static_cast<off_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  struct stat before;
  ASSERT_EQ(stat(big.c_str(), &before), 0);

  const auto start = std::chrono::steady_clock::now();
  RunLog run = run_in(dir.path());
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("run_seconds", std::to_string(seconds));
  std::printf("the run took %.1f s\n", seconds);

  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.standard_error, "");
  const auto read = std::find(run.messages.begin(), run.messages.end(), "Reading file big.csv");
  ASSERT_NE(read, run.messages.end());
  ASSERT_NE(read + 1, run.messages.end());
  EXPECT_EQ(*(read + 1), "    Error while reading file, skipping it: Mandantennummer not found");

  // Unchanged: same size, still sparse, not written to.
  struct stat after;
  ASSERT_EQ(stat(big.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_blocks, before.st_blocks);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  std::string last(tail.size(), '\0');
  const int fd = open(big.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pread(fd, last.data(), last.size(), kSize - static_cast<off_t>(last.size())),
            static_cast<ssize_t>(last.size()));
  close(fd);
  EXPECT_EQ(last, tail);
}

TEST(FaultsLongTest, HundredThousandFilesInOneDirectory) {
  constexpr int kFiles = 100000;
  const std::string head = "BeraterNr=1\r\nMandantenNr=2\r\n";
  TempDir dir;
  fs::create_directory(dir.path() / "many");
  {
    const int dir_fd = open((dir.path() / "many").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir_fd, 0);
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".csv";
      const std::string content = head + "[Bewegungsdaten]\r\n" + std::to_string(i) + "\r\n";
      const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
      close(fd);
    }
    close(dir_fd);
  }

  const auto start = std::chrono::steady_clock::now();
  RunLog run = run_in(dir.path());
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("run_seconds", std::to_string(seconds));
  std::printf("the run took %.1f s\n", seconds);

  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.standard_error, "");
  EXPECT_NE(std::find(run.messages.begin(), run.messages.end(),
                      "Reading files finished; read a total of 100001 files"),
            run.messages.end());
  EXPECT_NE(std::find(run.messages.begin(), run.messages.end(), "Found a total of 100000 entries"),
            run.messages.end());
  EXPECT_EQ(with_prefix(run.messages, "    Found 1 entries").size(),
            static_cast<std::size_t>(kFiles));

  // One summary: every file's data line, in the order the files were read.
  std::string expected = head + "[Bewegungsdaten]\r\n";
  for (const auto& m : with_prefix(run.messages, "Reading file f")) {
    expected += m.substr(14, m.size() - 14 - 4) + "\r\n";
  }
  EXPECT_EQ(read_bytes(dir.path() / "Zusammenfassung_1_2.csv"), expected);

  std::size_t unchanged = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string content =
        read_bytes(dir.path() / "many" / ("f" + std::to_string(i) + ".csv"));
    unchanged += content == head + "[Bewegungsdaten]\r\n" + std::to_string(i) + "\r\n";
  }
  EXPECT_EQ(unchanged, static_cast<std::size_t>(kFiles));
}

}  // namespace
}  // namespace converter::e2e
