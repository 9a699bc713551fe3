// End-to-end: faults during a run. Every run must end with the documented
// status and report, keep every summary file written before the fault, and
// leave every file that existed before the run exactly as it was.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "formats/datev_lodas/datev_lodas.h"
#include "formats/format_converter.h"
#include "testing/fake_file_system.h"

namespace converter::e2e {
namespace {

namespace fs = std::filesystem;
using converter::testing::entries_below;
using converter::testing::read_bytes;
using converter::testing::TempDir;

// Faults made with POSIX means: a small tmpfs, permissions, file size limits
// and descriptors.
constexpr const char* kPosixOnly = "POSIX fault injection";

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string io_report(const std::string& cause) {
  return "Error: IoError occurred\n\nCaused by:\n    " + cause + "\n";
}

/// Nothing that existed before the run has changed.
void expect_unchanged(const fs::path& dir, const std::map<std::string, std::string>& before) {
  for (const auto& [name, bytes] : before) {
    EXPECT_BYTES_EQ(read_bytes(dir / name), bytes) << name << " changed";
  }
}

/// No temporary file of a summary is left in `dir`.
void expect_no_temporaries(const fs::path& dir) {
  for (const auto& item : fs::directory_iterator(dir)) {
    EXPECT_EQ(item.path().filename().string().find(".tmp"), std::string::npos)
        << "left behind: " << item.path();
  }
}

/// A TempDir with a tmpfs of `bytes` mounted on it, so that its disk fills up.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = errno;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  std::string why_not() const {
    return std::string("cannot mount a tmpfs (needs root or CAP_SYS_ADMIN): ") +
           std::strerror(error_);
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  bool mounted_ = false;
  int error_ = 0;
};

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

enum class Sink { kCapture, kClosed, kDevFull, kBrokenPipe, kNonBlockingPipeReadLate };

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
    case Sink::kNonBlockingPipeReadLate:
      return "non-blocking pipe read late";
  }
  return "?";
}

struct Launch {
  fs::path working_directory;
  Sink out = Sink::kCapture;
  Sink err = Sink::kCapture;
  /// RLIMIT_FSIZE for the program, which starts with SIGXFSZ at its default
  /// disposition (ending the process) and must fail the write instead.
  rlim_t file_size_limit = RLIM_INFINITY;
  /// RLIMIT_AS for the program: allocations beyond it fail.
  rlim_t address_space_limit = RLIM_INFINITY;
  /// RLIMIT_NOFILE for the program, as `ulimit -n` sets it.
  rlim_t open_files_limit = RLIM_INFINITY;
};

/// Whether a thread of process `pid` sits in poll(): the program's way to
/// wait until a non-blocking standard output that was full takes more.
bool waits_in_poll(pid_t pid) {
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    // The number of the system call the thread is in, or "running".
    std::ifstream current(task.path() / "syscall");
    long number = -1;
    if (!(current >> number)) continue;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    if (number == SYS_ppoll) return true;
  }
  return false;
}

/// Waits until the program `pid` has met its full standard output and waits
/// for room there, whatever the machine's load; returns its status instead
/// if it ends first (a program that loses what it could not write).
std::optional<int> wait_until_waiting_for_room(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (waits_in_poll(pid)) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "the program neither ended nor waited for room within 60 s";
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

/// Runs the converter with standard output and error attached as asked and
/// waits for it. Captured streams go to files outside the working directory.
RunResult launch(const Launch& how) {
  TempDir capture;
  const fs::path out_path = capture.path() / "stdout";
  const fs::path err_path = capture.path() / "stderr";
  int broken[2];
  if (pipe2(broken, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  close(broken[0]);  // nobody will ever read: writes fail with EPIPE
  // Read only once the program waits for room in it; the flag is on the pipe
  // itself, so the program's end is non-blocking too.
  int late[2];
  if (pipe2(late, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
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
        case Sink::kNonBlockingPipeReadLate:
          return late[1];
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
    // Dispositions survive exec: the program must not depend on its parent's.
    signal(SIGXFSZ, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    if (how.file_size_limit != RLIM_INFINITY) {
      const rlimit limit{how.file_size_limit, how.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (how.address_space_limit != RLIM_INFINITY) {
      const rlimit limit{how.address_space_limit, how.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    if (how.open_files_limit != RLIM_INFINITY) {
      const rlimit limit{how.open_files_limit, how.open_files_limit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    }
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(program.c_str(), argv);
    _exit(127);
  }
  close(broken[1]);
  close(late[1]);
  std::string late_output;
  std::optional<int> ended;
  if (how.out == Sink::kNonBlockingPipeReadLate) {
    ended = wait_until_waiting_for_room(pid);
    const int flags = fcntl(late[0], F_GETFL);
    fcntl(late[0], F_SETFL, flags & ~O_NONBLOCK);
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(late[0], buffer, sizeof buffer);
      if (n > 0) {
        late_output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  close(late[0]);
  int status = ended.value_or(0);
  while (!ended && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  RunResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.standard_output =
      how.out == Sink::kNonBlockingPipeReadLate ? late_output : read_bytes(out_path);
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

/// `salt` goes into the input names only: the walk meets the groups in the
/// listing order of those names, so other names give another group order.
Clients write_clients(const TempDir& dir, const std::string& salt = "") {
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
    dir.write("client" + std::to_string(i) + salt + (i % 2 ? "/in.csv" : ".csv"), content);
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
    EXPECT_BYTES_EQ(read_bytes(dir / name), clients.summaries.at(name));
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
  std::size_t disk_bytes = 0;  // a tmpfs of this size as the working directory
};

/// Runs the five clients with `fault` at client 3's summary: the run ends with
/// the report, earlier summaries are complete, and the failed one holds
/// exactly what stood at its name before (or does not exist).
void expect_summary_fault(const SummaryFault& fault) {
  SCOPED_TRACE(fault.name);
  const std::string failing = "Zusammenfassung_4711_3.csv";
  // Groups are written in the order in which the walk first meets them, which
  // is the file system's listing order; repeat with other input names until a
  // file was completed before the failing one (each try has a chance of 4 in 5
  // where names are listed in hash order, and every try where they are listed
  // in or against the order of creation).
  int completed_before = 0;
  for (int attempt = 0; attempt < 8 && completed_before == 0; ++attempt) {
    std::optional<SmallDisk> disk;
    std::optional<TempDir> plain;
    if (fault.disk_bytes > 0) {
      disk.emplace(fault.disk_bytes);
      ASSERT_TRUE(disk->mounted()) << disk->why_not();
    } else {
      plain.emplace();
    }
    const TempDir& dir = disk ? disk->dir() : *plain;
    const Clients clients = write_clients(dir, "_" + std::to_string(attempt));
    fault.setup(dir.path() / failing);
    if (fault.unprivileged) chmod(dir.path().c_str(), 0777);
    const auto before = snapshot(dir.path());
    const bool existed = fs::exists(fs::symlink_status(dir.path() / failing));

    RunResult result;
    if (fault.file_size_limit != RLIM_INFINITY) {
      result = launch({.working_directory = dir.path(), .file_size_limit = fault.file_size_limit});
    } else {
      result = run_converter({.working_directory = dir.path(), .unprivileged = fault.unprivileged});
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
    // No half-written summary: what stood at the name is there as before
    // (expect_unchanged compares a file's bytes), or nothing is.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir.path() / failing)), existed);
    expect_no_temporaries(dir.path());
    expect_unchanged(dir.path(), before);
  }
  EXPECT_GT(completed_before, 0);
}

TEST(FaultsTest, SummaryFileThatCannotBeWrittenEndsTheRunAndKeepsEarlierFiles) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  constexpr rlim_t kLimit = 64 * 1024;
  const SummaryFault faults[] = {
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
  for (const SummaryFault& fault : faults) expect_summary_fault(fault);
}

TEST(FaultsTest, SummaryOnAFullDiskKeepsItsOldContent) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  {
    const SmallDisk probe(64 * 1024);
    if (!probe.mounted()) GTEST_SKIP() << probe.why_not();
  }
  // The inputs take about 140 KiB; client 3's summary needs about 110 KiB more
  // than is left, the others fit.
  expect_summary_fault(
      {"no space left on the device",
       [](const fs::path& target) { write_file(target, "left by an earlier run\r\n"); },
       "No space left on device (os error 28)", true, false, RLIM_INFINITY, 200 * 1024});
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
      EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_29098_4711.csv"), c.content);
    }
    expect_unchanged(dir.path(), before);
  }
}

// ---------------------------------------------------------------------------
// Outputs never write through what stands at their names, and reading never
// blocks on or follows what replaced an input.

/// A working folder "work" beside a folder "outside" that the run must not touch.
struct WorkAndOutside {
  TempDir root;
  fs::path work = root.path() / "work";
  fs::path outside = root.path() / "outside";
  WorkAndOutside() {
    fs::create_directories(work);
    fs::create_directories(outside);
    write_file(outside / "victim.csv", "someone else's file\r\n");
  }
};

TEST(FaultsTest, LinksFifosAndHardLinksAtOutputNamesAreReplacedNeverWrittenThrough) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  struct Case {
    const char* name;
    std::function<void(const WorkAndOutside&, const fs::path& at)> plant;
  };
  const Case cases[] = {
      {"link to a file outside",
       [](const WorkAndOutside& w, const fs::path& at) {
         fs::create_symlink(w.outside / "victim.csv", at);
       }},
      {"dangling link to outside",
       [](const WorkAndOutside& w, const fs::path& at) {
         fs::create_symlink(w.outside / "created.csv", at);
       }},
      {"hard link to an input",
       [](const WorkAndOutside& w, const fs::path& at) {
         fs::create_hard_link(w.work / "in.csv", at);
       }},
      {"FIFO", [](const WorkAndOutside&, const fs::path& at) { mkfifo(at.c_str(), 0666); }},
  };
  const std::string input = lodas_file("4711", "1", "10;1;M\xFCller\r\n");
  for (const char* output : {"Zusammenfassung_4711_1.csv", "log.txt"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(output) + ": " + c.name);
      WorkAndOutside w;
      write_file(w.work / "in.csv", input);
      c.plant(w, w.work / output);
      const auto outside_before = snapshot(w.outside);

      RunLog run = run_in(w.work);
      EXPECT_EQ(run.result.exit_status, 0);
      EXPECT_EQ(run.result.standard_error, "");
      EXPECT_BYTES_EQ(read_bytes(w.work / "in.csv"), input);
      EXPECT_EQ(snapshot(w.outside), outside_before);
      EXPECT_FALSE(fs::exists(fs::symlink_status(w.outside / "created.csv")));
      for (const char* name : {"Zusammenfassung_4711_1.csv", "log.txt"}) {
        struct stat info {};
        ASSERT_EQ(lstat((w.work / name).c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
        EXPECT_EQ(info.st_nlink, 1u) << name;
      }
      EXPECT_BYTES_EQ(read_bytes(w.work / "Zusammenfassung_4711_1.csv"), input);
      EXPECT_BYTES_EQ(read_bytes(w.work / "log.txt"), run.result.standard_output);
      const bool summary = std::string(output) != "log.txt";
      EXPECT_EQ(with_prefix(run.messages, "    File already exists, overwriting it").size(),
                summary ? 1u : 0u);
      expect_no_temporaries(w.work);
    }
  }
}

// In process: the fault-injecting file system swaps an entry between the
// listing and the open, as another process could.
TEST(FaultsTest, EntrySwappedAfterTheListingIsNeitherFollowedNorWaitedFor) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  using converter::testing::Operation;
  struct Case {
    const char* name;
    Operation operation;
    const char* path;
    std::function<void(const WorkAndOutside&)> swap;
  };
  const Case cases[] = {
      {"file swapped for a FIFO", Operation::kReadFile, "b.csv",
       [](const WorkAndOutside& w) {
         fs::remove(w.work / "b.csv");
         mkfifo((w.work / "b.csv").c_str(), 0666);
       }},
      {"file swapped for a link", Operation::kReadFile, "b.csv",
       [](const WorkAndOutside& w) {
         fs::remove(w.work / "b.csv");
         fs::create_symlink(w.outside / "victim.csv", w.work / "b.csv");
       }},
      {"folder swapped for a link", Operation::kOpenDirectory, "sub",
       [](const WorkAndOutside& w) {
         fs::remove_all(w.work / "sub");
         fs::create_directory_symlink(w.outside, w.work / "sub");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkAndOutside w;
    write_file(w.work / "a.csv", lodas_file("1", "1", "a\r\n"));
    write_file(w.work / "b.csv", lodas_file("1", "2", "b\r\n"));
    fs::create_directory(w.work / "sub");
    write_file(w.work / "sub" / "c.csv", lodas_file("1", "3", "c\r\n"));
    // Were it read, the file outside would make a group of its own.
    write_file(w.outside / "victim.csv", lodas_file("9", "9", "secret\r\n"));
    const auto outside_before = snapshot(w.outside);

    const converter::testing::ScopedCwd cwd(w.work);
    converter::testing::FaultInjectingFileSystem files(platform::real_file_system());
    files.before(c.operation, c.path, [&] { c.swap(w); });
    formats::datev_lodas::DatevLodas lodas(files);
    ASSERT_FALSE(formats::read_files(lodas).has_value());
    std::vector<std::string> clients;
    for (const auto& [key, group] : lodas.groups()) clients.push_back(key.mandantennummer);
    // The swapped entry is skipped; everything else is read.
    const std::vector<std::string> expected = c.operation == Operation::kReadFile
                                                  ? std::vector<std::string>{"1", "3"}
                                                  : std::vector<std::string>{"1", "2"};
    EXPECT_EQ(sorted(clients), expected);
    EXPECT_EQ(snapshot(w.outside), outside_before);
  }
}

TEST(FaultsTest, NumberTooLongForAFileNameFailsOnlyItsFile) {
  TempDir dir;
  const std::string good = lodas_file("4711", "1", "10;1;x\r\n");
  const std::string absurd = lodas_file("4711", std::string(400, '9'), "10;2;x\r\n");
  dir.write("good.csv", good);
  dir.write("absurd.csv", absurd);
  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.standard_error, "");
  const auto read = std::find(run.messages.begin(), run.messages.end(), "Reading file absurd.csv");
  ASSERT_NE(read, run.messages.end());
  ASSERT_NE(read + 1, run.messages.end());
  EXPECT_EQ(*(read + 1),
            "    Error while reading file, skipping it: Header is invalid \"MandantenNr with 400 "
            "digits (at most 100)\"");
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_4711_1.csv"), good);
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "absurd.csv"), absurd);
}

// More groups than the program may open files: the data of each waits in
// memory up to a budget, then goes to a spool file of its group's own while
// there are files left, and to the shared overflow file after that.
TEST(FaultsTest, TenThousandGroupsWithTwoHundredFiftySixOpenFiles) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  TempDir dir;
  constexpr int kGroups = 10000;
  // About 2.7 KiB of data each: 27 MiB in all, more than waits in memory.
  std::string data;
  for (int line = 0; line < 100; ++line) {
    data += "10;" + std::to_string(line) + ";Mustermann;Erika;z\r\n";
  }
  for (int i = 0; i < kGroups; ++i) {
    dir.write("in/" + std::to_string(i) + ".csv", lodas_file("4711", std::to_string(i), data));
  }
  const RunResult result = launch({.working_directory = dir.path(), .open_files_limit = 256});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  const auto messages = log_messages(read_bytes(dir.path() / "log.txt"));
  EXPECT_EQ(with_prefix(messages, "    Wrote 100 entries").size(), std::size_t{kGroups});
  int summaries = 0;
  for (const auto& item : fs::directory_iterator(dir.path())) {
    const std::string name = item.path().filename().string();
    if (name == "in" || name == "log.txt") continue;
    ASSERT_EQ(name.rfind("Zusammenfassung_4711_", 0), 0u) << name;
    const std::string number = name.substr(21, name.size() - 21 - 4);
    ASSERT_BYTES_EQ(read_bytes(item.path()), lodas_file("4711", number, data)) << name;
    ++summaries;
  }
  EXPECT_EQ(summaries, kGroups);
}

/// Whether the file system at `dir` gives unnamed files (O_TMPFILE).
bool unnamed_files_work(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return ::access("/proc/self/fd", X_OK) == 0;
}

/// A vfat file system in an image file, mounted through a loop device on a
/// TempDir: a real file system that has no unnamed files, as USB sticks and
/// some network mounts.
class VfatDisk {
 public:
  VfatDisk() {
    const fs::path image = image_dir_.path() / "vfat.img";
    image_dir_.write("vfat.img", "");
    fs::resize_file(image, 32 << 20);
    const fs::path messages = image_dir_.path() / "messages";
    const std::string quiet = " >'" + messages.string() + "' 2>&1";
    if (std::system(("mkfs.vfat '" + image.string() + "'" + quiet).c_str()) != 0) {
      why_not_ = "mkfs.vfat failed or is missing (dosfstools): " + first_line(messages);
      return;
    }
    if (std::system(
            ("mount -o loop '" + image.string() + "' '" + dir_.path().string() + "'" + quiet)
                .c_str()) != 0) {
      why_not_ = "the loop mount of a vfat image was refused: " + first_line(messages);
      return;
    }
    mounted_ = true;
  }
  ~VfatDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  VfatDisk(const VfatDisk&) = delete;
  VfatDisk& operator=(const VfatDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const fs::path& path() const { return dir_.path(); }

 private:
  static std::string first_line(const fs::path& file) {
    const std::string text = read_bytes(file);
    return text.substr(0, text.find('\n'));
  }

  TempDir image_dir_;
  TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// Where the file system refuses unnamed files, the summaries are built under
// names of their own, which are gone after the run, also where a summary of
// an earlier run is replaced.
TEST(FaultsTest, ConversionOnAFileSystemWithoutUnnamedFiles) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a vfat image needs root";
  VfatDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  ASSERT_FALSE(unnamed_files_work(disk.path())) << "vfat offers unnamed files after all";
  const std::string first = lodas_file("4711", "1", "10;1;Mustermann\r\n10;2;Musterfrau\r\n");
  const std::string second = lodas_file("4711", "2", "20;1;Schmidt");
  fs::create_directories(disk.path() / "in" / "filiale");
  write_file(disk.path() / "in" / "a.csv", first);
  write_file(disk.path() / "in" / "filiale" / "b.csv", second);
  // A summary of an earlier run, which this run replaces.
  write_file(disk.path() / "Zusammenfassung_4711_1.csv", "left by an earlier run\r\n");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    const RunLog log = run_in(disk.path());
    ASSERT_EQ(log.result.exit_status, 0) << log.result.standard_error;
    EXPECT_EQ(log.result.standard_error, "");
    EXPECT_BYTES_EQ(read_bytes(disk.path() / "Zusammenfassung_4711_1.csv"), first);
    EXPECT_BYTES_EQ(read_bytes(disk.path() / "Zusammenfassung_4711_2.csv"), second);
    expect_no_temporaries(disk.path());
  }
}

// A run killed at any moment (SIGKILL, a closed console window) leaves the
// folder as it was, plus log.txt: the summaries in the making have no name
// until each is complete.
TEST(FaultsTest, RunKilledWhileReadingOrWritingLeavesOnlyItsLog) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  {
    TempDir probe;
    if (!unnamed_files_work(probe.path())) {
      GTEST_SKIP() << "the file system of the temporary directory has no unnamed files";
    }
  }
  // The kill comes while a spool file is open in the reading pass (an unnamed
  // file shows in /proc as deleted), and in the writing phase once its first
  // summary is in place. With few open files allowed, most groups wait in the
  // overflow file and are copied out one by one, which keeps that phase long
  // enough to be met.
  enum class Phase { kReading, kWriting, kNotKilled };
  // Run as an ordinary user (nobody, when the tests run as root): giving an
  // unnamed file its name must need no privilege.
  for (const Phase phase : {Phase::kReading, Phase::kWriting, Phase::kNotKilled}) {
    SCOPED_TRACE(phase == Phase::kReading   ? "reading"
                 : phase == Phase::kWriting ? "writing"
                                            : "not killed");
    TempDir dir;
    const std::string line(100, 'x');
    std::string data;
    for (int i = 0; i < 80000; ++i) data += line + "\r\n";
    for (int i = 0; i < 12; ++i) {
      dir.write("in/" + std::to_string(i) + ".csv", lodas_file("4711", std::to_string(i), data));
    }
    const std::set<std::string> before = entries_below(dir.path());
    chmod(dir.path().c_str(), 0777);
    // nobody may not reach the build tree (a clone in a private folder): it
    // runs a copy placed where everyone may execute it.
    TempDir program_dir;
    const fs::path program_copy = program_dir.path() / converter_path().filename();
    fs::copy_file(converter_path(), program_copy);
    fs::permissions(program_dir.path(), fs::perms::all);
    const std::string program = program_copy.string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      constexpr uid_t kNobody = 65534;
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
        _exit(125);
      }
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      const rlimit limit{40, 40};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
      const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      dup2(null, 1);
      dup2(null, 2);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      execv(program.c_str(), argv);
      _exit(127);
    }
    bool killed = false;
    std::optional<int> ended;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {  // ended before the phase came
        ended = status;
        break;
      }
      bool now = false;
      if (phase == Phase::kReading) {
        std::error_code error;
        for (const auto& fd :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
          const std::string target = fs::read_symlink(fd.path(), error).string();
          now = now || (target.rfind(fs::canonical(dir.path()).string(), 0) == 0 &&
                        target.find("(deleted)") != std::string::npos);
        }
      } else if (phase == Phase::kWriting) {
        for (const auto& item : fs::directory_iterator(dir.path())) {
          now = now || item.path().filename().string().rfind("Zusammenfassung_", 0) == 0;
        }
      }
      if (now) {
        kill(pid, SIGKILL);
        killed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int status = 0;
    if (ended) {
      status = *ended;
    } else {
      if (!killed) kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (phase == Phase::kNotKilled) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(entries_below(dir.path()).size(), before.size() + 1 + 12);
    } else {
      ASSERT_TRUE(killed) << "the run ended before the phase, status " << status;
      ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the kill: " << status;
    }
    std::set<std::string> after = entries_below(dir.path());
    // Summaries renamed into place before the kill are complete files of
    // their own; nothing else may have come.
    for (const std::string& name : after) {
      if (name.rfind("Zusammenfassung_4711_", 0) != 0) continue;
      const std::string number = name.substr(21, name.size() - 21 - 4);
      EXPECT_BYTES_EQ(read_bytes(dir.path() / name), lodas_file("4711", number, data)) << name;
    }
    std::erase_if(
        after, [](const std::string& name) { return name.rfind("Zusammenfassung_4711_", 0) == 0; });
    std::set<std::string> expected = before;
    expected.insert("log.txt");
    EXPECT_EQ(after, expected);
  }
}

TEST(FaultsTest, LackOfMemoryForOneFileSkipsThatFileOnly) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
  constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
  TempDir dir;
  const std::string good = lodas_file("4711", "1", "10;1;x\r\n");
  dir.write("good.csv", good);
  // Sparse files of zeros: one whose buffer cannot be had at all, and one whose
  // buffer fits but whose header (almost all of it) cannot be copied as well.
  const std::string head = "BeraterNr=1\r\nMandantenNr=2\r\n";
  const std::string tail = "\r\n[Bewegungsdaten]\r\n10;1;x\r\n";
  for (const auto& [name, size] : {std::pair<const char*, off_t>{"buffer.csv", off_t{3} << 30},
                                   std::pair<const char*, off_t>{"header.csv", off_t{600} << 20}}) {
    const int fd = open((dir.path() / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  const RunResult result =
      launch({.working_directory = dir.path(), .address_space_limit = kAddressSpace});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  const auto messages = log_messages(result.standard_output);
  const std::string out_of_memory =
      "    Error while reading file, skipping it: Os { code: 12, kind: OutOfMemory, message: "
      "\"Cannot allocate memory\" }";
  for (const char* name : {"buffer.csv", "header.csv"}) {
    SCOPED_TRACE(name);
    const auto read =
        std::find(messages.begin(), messages.end(), std::string("Reading file ") + name);
    ASSERT_NE(read, messages.end());
    ASSERT_NE(read + 1, messages.end());
    EXPECT_EQ(*(read + 1), out_of_memory);
  }
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_4711_1.csv"), good);
  EXPECT_FALSE(fs::exists(dir.path() / "Zusammenfassung_1_2.csv"));
}

TEST(FaultsTest, NonBlockingStandardOutputReadLateLosesNoLine) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  TempDir dir;
  const Clients clients = write_clients(dir);
  // Far more console output than a pipe holds (64 KiB).
  for (int i = 0; i < 1500; ++i) dir.write("notes/note" + std::to_string(i) + ".txt", "none\n");
  const RunResult result =
      launch({.working_directory = dir.path(), .out = Sink::kNonBlockingPipeReadLate});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_GT(result.standard_output.size(), 100u * 1024);
  EXPECT_BYTES_EQ(result.standard_output, read_bytes(dir.path() / "log.txt"));
  const auto messages = log_messages(result.standard_output);
  EXPECT_EQ(check_summaries(dir.path(), messages, clients, ""), 5);
}

TEST(FaultsTest, HangupDoesNotEndTheRun) {
  if (converter_is_windows_program()) GTEST_SKIP() << kPosixOnly;
  if (converter_command().size() > 1) {
    GTEST_SKIP() << "the converter runs under a launcher";
  }
  TempDir dir;
  const Clients clients = write_clients(dir);
  for (int i = 0; i < 3000; ++i) dir.write("notes/note" + std::to_string(i) + ".txt", "none\n");
  const std::string program = converter_path().string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    signal(SIGHUP, SIG_DFL);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(program.c_str(), argv);
    _exit(127);
  }
  // Once the program has set up its signals (SIGPIPE is ignored at the same
  // place), a hangup is sent, as a closed terminal sends it.
  const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
  constexpr unsigned long long kPipeBit = 1ull << (SIGPIPE - 1);
  bool sent = false;
  for (int i = 0; i < 100000 && !sent; ++i) {
    std::ifstream status(status_path);
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigIgn:", 0) != 0) continue;
      if ((std::stoull(line.substr(7), nullptr, 16) & kPipeBit) != 0) {
        kill(pid, SIGHUP);
        sent = true;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(sent) << "the program ended before it could be sent a hangup";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(
      check_summaries(dir.path(), log_messages(read_bytes(dir.path() / "log.txt")), clients, ""),
      5);
}

// ---------------------------------------------------------------------------
// Sizes that take seconds: the suite's name puts them under the label "long".

/// run_in, with the run's time in the test's report and its output: the long
/// tests are where a slowdown would first show.
RunLog timed_run_in(const fs::path& dir) {
  const auto start = std::chrono::steady_clock::now();
  RunLog run = run_in(dir);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::testing::Test::RecordProperty("run_seconds", std::to_string(seconds));
  std::printf("the run took %.1f s\n", seconds);
  return run;
}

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

  RunLog run = timed_run_in(dir.path());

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

  RunLog run = timed_run_in(dir.path());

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
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_1_2.csv"), expected);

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
