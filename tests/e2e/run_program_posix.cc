#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "run_program.h"
#include "testing/temp_dir.h"

namespace converter::e2e {
namespace {

/// Under Wine, a run of the converter that has not ended after this long hangs in
/// Wine: every run of the suite takes seconds there, the deepest tree about a minute.
constexpr auto kWineHang = std::chrono::seconds(300);

/// Collects the child's output until both pipes close. Past `deadline`, if one
/// is given, the child `pid` is killed and *killed set.
void drain(int out_fd, int err_fd, std::string* out, std::string* err, pid_t pid,
           std::optional<std::chrono::steady_clock::time_point> deadline, bool* killed) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_count = (out_fd >= 0) + (err_fd >= 0);
  if (out_fd < 0) fds[0].fd = -1;
  if (err_fd < 0) fds[1].fd = -1;
  char buffer[65536];
  while (open_count > 0) {
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        *killed = true;
        // What a killed run wrote no longer matters, and a process it started
        // could hold the pipes open.
        for (auto& fd : fds) {
          if (fd.fd >= 0) close(fd.fd);
        }
        return;
      }
      wait_ms = static_cast<int>(left.count());
    }
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

/// Why a run under Wine was lost by Wine rather than ended by the program, or
/// nothing. The program's first act is to write its banner to standard output,
/// so a run without a byte there never reached the program's own code.
std::string wine_loss(const RunOptions& options, const RunResult& result, bool killed) {
  if (killed) {
    return "no end within " + std::to_string(kWineHang.count()) + " s";
  }
  if (result.standard_error.find("wine client error") != std::string::npos ||
      result.standard_output.find("wine client error") != std::string::npos) {
    return "wine client error";
  }
  if (!options.close_stdout && result.standard_output.empty() && result.standard_error.empty()) {
    return "no output, exit status " + std::to_string(result.exit_status);
  }
  return {};
}

/// Names the running test and the reason in the file that ORVIK_WINE_LOST_RUNS
/// names: CI runs such a test once more if it failed, and no other failed test.
void record_wine_loss(const std::string& reason) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name =
      test == nullptr ? "?" : std::string(test->test_suite_name()) + "." + test->name();
  std::cerr << "Wine lost this run of the converter: " << reason << "\n";
  if (const char* log = std::getenv("ORVIK_WINE_LOST_RUNS"); log != nullptr && *log != '\0') {
    std::ofstream(log, std::ios::app) << name << ": " << reason << "\n";
  }
}

}  // namespace

std::filesystem::path converter_path() {
  if (const char* override_path = std::getenv("ORVIK_CONVERTER_UNDER_TEST")) return override_path;
  return CONVERTER_EXECUTABLE;
}

std::vector<std::string> converter_command() {
  std::vector<std::string> command;
  const char* launcher = std::getenv("ORVIK_CONVERTER_LAUNCHER");
  if (launcher != nullptr && *launcher != '\0') command.emplace_back(launcher);
  command.push_back(converter_path().string());
  return command;
}

bool converter_is_windows_program() {
  std::string extension = converter_path().extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".exe";
}

bool converter_runs_under_wine() {
  const char* launcher = std::getenv("ORVIK_CONVERTER_LAUNCHER");
  return launcher != nullptr &&
         std::filesystem::path(launcher).filename().string().find("wine") != std::string::npos;
}

RunResult run_converter(const RunOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The unprivileged user may not reach the build tree (a clone in a private
  // directory): it then runs a copy placed where everyone may execute it.
  const bool drop_privileges = options.unprivileged && geteuid() == 0;
  std::optional<converter::testing::TempDir> copy_dir;
  std::string program = converter_path().string();
  if (drop_privileges) {
    copy_dir.emplace();
    const auto copy = copy_dir->path() / converter_path().filename();
    std::filesystem::copy_file(converter_path(), copy);
    std::filesystem::permissions(copy_dir->path(), std::filesystem::perms::all);
    program = copy.string();
  }
  std::vector<std::string> args = converter_command();
  args.back() = program;
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (drop_privileges) {
      constexpr uid_t kNobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
    }
    if (chdir(options.working_directory.c_str()) != 0) _exit(126);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (options.close_stdout) {
      close(1);
    } else {
      dup2(out_pipe[1], 1);
    }
    if (options.close_stderr) {
      close(2);
    } else {
      dup2(err_pipe[1], 2);
    }
    for (const auto& name : options.unset_environment) unsetenv(name.c_str());
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A launcher is looked up in PATH; the converter's own path is used as given.
    if (args.front() != program) {
      execvp(args.front().c_str(), argv.data());
    } else {
      execv(program.c_str(), argv.data());
    }
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  const bool under_wine = converter_runs_under_wine();
  bool killed = false;
  drain(out_pipe[0], err_pipe[0], &result.standard_output, &result.standard_error, pid,
        under_wine ? std::optional(std::chrono::steady_clock::now() + kWineHang) : std::nullopt,
        &killed);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (under_wine) {
    if (const std::string reason = wine_loss(options, result, killed); !reason.empty()) {
      record_wine_loss(reason);
    }
  }
  return result;
}

}  // namespace converter::e2e
