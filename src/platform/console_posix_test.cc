/*
 * Checks on real descriptors that console writes keep every byte, that a closed pipe yields an
 * error, and that closed standard streams are replaced. The last two change signal handling or
 * descriptors for the whole process, so they run in death-test children that report through their
 * exit status.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <string>

#include "testing/temp_dir.h"

namespace converter::platform {
namespace {

// Points descriptor `fd` at a file for the object's lifetime.
class Redirect {
 public:
  Redirect(int fd, const std::filesystem::path& file) : fd_(fd), saved_(::dup(fd)) {
    // Empties the stdio buffers while the descriptor still leads to its old target, so that
    // pending test output does not land in the file.
    std::fflush(nullptr);
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(target, fd_);
    ::close(target);
  }
  ~Redirect() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

TEST(ConsolePosixTest, WritesPassEveryByteUnchanged) {
  // Mixes what a text mode or a decoder would alter: CR LF, a bare LF, a two-byte UTF-8 character,
  // a byte that is not UTF-8 and then a NUL.
  std::string bytes = "line\r\nnext\n\xC3\xBC\xFF";
  bytes.push_back('\0');
  bytes += std::string(1 << 20, 'x');  // more than one write may take
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    converter::testing::TempDir dir;
    std::optional<IoError> error;
    {
      Redirect redirect(fd, dir.path() / "out");
      error = fd == STDOUT_FILENO ? write_stdout(bytes) : write_stderr(bytes);
      flush_stdout();
    }
    // Checked after the redirection has ended, so that a failure message reaches the real stream.
    EXPECT_FALSE(error) << "fd " << fd;
    EXPECT_EQ(converter::testing::read_bytes(dir.path() / "out"), bytes) << "fd " << fd;
  }
}

[[noreturn]] void exit_with(bool ok) { std::_Exit(ok ? 0 : 1); }

bool closed_pipe_gives_epipe() {
  prepare_standard_streams();
  int ends[2];
  if (::pipe(ends) != 0) return false;
  ::close(ends[0]);
  ::dup2(ends[1], STDOUT_FILENO);
  // Without SIGPIPE ignored the process would die here.
  const auto error = write_stdout("nobody reads this\n");
  return error && *error == IoError::from_os(EPIPE);
}

TEST(ConsolePosixDeathTest, WritingToAClosedPipeIsAnErrorNotADeath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_with(closed_pipe_gives_epipe()), ::testing::ExitedWithCode(0), "");
}

bool closed_streams_are_reattached() {
  ::close(STDIN_FILENO);
  ::close(STDOUT_FILENO);
  prepare_standard_streams();
  if (::fcntl(STDIN_FILENO, F_GETFD) == -1 || ::fcntl(STDOUT_FILENO, F_GETFD) == -1) return false;
  // A file opened now must not become standard output.
  const int fd = ::open("/dev/null", O_RDONLY);
  // With 0 to 2 all taken, the lowest free descriptor is at least 3.
  const bool above = fd > STDERR_FILENO;
  ::close(fd);
  return above && !write_stdout("into the null device\n");
}

TEST(ConsolePosixDeathTest, ClosedStandardStreamsGetTheNullDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_with(closed_streams_are_reattached()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace converter::platform
