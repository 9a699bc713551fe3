/*
 * Checks the start of the logger from its parts to the whole: error texts, directory preparation,
 * the handle, and then a complete start. The handle tests build a FileLogger of their own without
 * a flusher thread, so flushes come from the test or the handle. The complete start runs in a
 * child process, because it installs a logger process-wide and leaves detached threads behind.
 * There, failed checks are collected as texts, and the exit status tells the parent whether there
 * were some.
 */
#include "logging/logger_start.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace converter::logging {

// What the platform reports for creating a directory below a regular file;
// defined in logger_start_posix_test.cc and logger_start_win32_test.cc, which
// also hold the tests of links to directories.
platform::IoError directory_below_a_file_error();

namespace {

using converter::testing::read_bytes;
using converter::testing::TempDir;
using platform::IoError;

// Thread-safe, since the flusher thread of a started logger calls it too.
class RecordingConsole final : public ConsoleWriter {
 public:
  void write_stdout(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    out_ += bytes;
  }
  void write_stderr(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    err_ += bytes;
  }
  void flush_stdout() override {}

  // Returns a copy made under the lock, so the caller can compare it while other threads go on
  // writing.
  std::string out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() {
    std::lock_guard lock(mutex_);
    return err_;
  }

 private:
  std::mutex mutex_;
  std::string out_;
  std::string err_;
};

// Drops the time and everything in the record but its message, so expected output stays short. The
// line feed that the tests expect after each message is not added here.
void plain_format(std::string& sink, const platform::LocalTime&, const Record& record) {
  sink += record.message;
}

TEST(StartErrorTest, MessagesAndCauses) {
  // The expected cause is taken from this same object, so the test holds whatever wording the
  // system has for the code.
  const IoError cause = IoError::from_os(ENOTDIR);
  struct Case {
    StartError error;
    std::string message;
    std::vector<std::string> causes;
  };
  const Case cases[] = {
      {StartError::inaccessible(cause),
       "Log cannot be written, e.g. because the configured output directory is not accessible",
       {cause.message()}},
      {StartError::not_a_directory(),
       "Log file cannot be written because the specified path is not a directory",
       {}},
      {StartError::already_initialized(),
       "Logger initialization failed",
       {"attempted to set a logger after the logging system was already initialized"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.causes(), c.causes);
  }
}

TEST(PrepareLogDirectoryTest, CreatesMissingDirectoriesAndRejectsEverythingElse) {
  TempDir dir;
  dir.write("file", "not a directory");
  std::filesystem::create_directory(dir.path() / "existing");

  EXPECT_FALSE(prepare_log_directory(dir.path() / "existing"));
  // Three levels are missing at once, so the parents have to be created too.
  EXPECT_FALSE(prepare_log_directory(dir.path() / "a" / "b" / "c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b" / "c"));

  // This path exists, so no creation is tried and the type check alone rejects it.
  auto error = prepare_log_directory(dir.path() / "file");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), StartError::Kind::kNotADirectory);

  // A directory cannot be created below a regular file.
  error = prepare_log_directory(dir.path() / "file" / "sub");
  ASSERT_TRUE(error);
  // The status query counts a path below a file as not found, so it is the attempt to create it
  // that fails, with a system error that differs by platform.
  EXPECT_EQ(error->kind(), StartError::Kind::kInaccessible);
  EXPECT_EQ(error->io_cause(), directory_below_a_file_error());
}

// The directory and the console are members, so they outlive a logger that a test body builds from
// options(), which points to console_.
class LoggerHandleTest : public ::testing::Test {
 protected:
  FileLogger::Options options() {
    return FileLogger::Options{
        .file_path = dir_.path() / "log.txt",
        .level = Level::kInfo,
        .format = plain_format,
        .clock = [] { return platform::LocalTime{}; },
        .file_system = &platform::real_file_system(),
        .console = &console_,
    };
  }
  std::string file() { return read_bytes(dir_.path() / "log.txt"); }
  static Record info(std::string_view message) { return Record{Level::kInfo, "test", message}; }

  TempDir dir_;
  RecordingConsole console_;
};

TEST_F(LoggerHandleTest, FlushAndReleaseWriteOutTheBufferAndReleaseClosesTheFileForGood) {
  FileLogger logger(options());
  LoggerHandle handle(&logger);
  logger.log(info("one"));
  EXPECT_EQ(file(), "");
  handle.flush();
  EXPECT_EQ(file(), "one\n");

  logger.log(info("two"));
  handle.release();
  EXPECT_EQ(file(), "one\ntwo\n");

  // Logging after the release must not reopen, and so truncate, the finished log.
  logger.log(info("three"));
  // The handle is already empty, so this call does nothing. The logger is then flushed directly,
  // to show that its shutdown keeps "three" out of the file, not just the empty handle.
  handle.release();
  logger.flush();
  EXPECT_EQ(file(), "one\ntwo\n");
  // Shutdown ends the file output only; the console still receives the third line.
  EXPECT_EQ(console_.out(), "one\ntwo\nthree\n");
}

TEST_F(LoggerHandleTest, MovedHandleReleasesOnceWhenItGoesAway) {
  // Declared outside the block because the handles do not own it and use it in their destructors.
  FileLogger logger(options());
  {
    LoggerHandle first(&logger);
    LoggerHandle second(std::move(first));
    logger.log(info("kept"));
    first.release();  // moved-from: does nothing
    logger.log(info("also kept"));
    // Had the moved-from handle kept its pointer, its release would have written "kept" by now.
    EXPECT_EQ(file(), "");
  }
  EXPECT_EQ(file(), "kept\nalso kept\n");
}

// start_logger installs process-wide and can succeed only once per process, so
// it runs in a child process.
[[noreturn]] void exit_reporting(const std::vector<std::string>& failures) {
  for (const auto& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
  std::fflush(stderr);
  // _Exit: the detached flusher thread keeps running, so no static may be destroyed.
  std::_Exit(failures.empty() ? 0 : 1);
}

// Returns one text for each failed check, and an empty list when all hold. A failed check does not
// stop the run, so it can bring on others further down.
std::vector<std::string> start_logger_scenario() {
  std::vector<std::string> failures;
  auto check = [&](bool ok, const char* what) {
    if (!ok) failures.emplace_back(what);
  };
  TempDir dir;
  // Leaked: the flusher thread uses it until the process ends.
  auto* console = new RecordingConsole;
  // The level is left at its default, which the check for info after the start relies on.
  FileLogger::Options options;
  options.file_path = dir.path() / "logs" / "log.txt";
  options.format = plain_format;
  options.console = console;
  const auto flush_interval = std::chrono::milliseconds(20);

  check(!enabled(Level::kError), "no level is enabled before the start");
  LoggerHandle handle;
  // An empty optional means success, hence the negation.
  check(!start_logger(options, flush_interval, &handle), "start succeeds");
  check(enabled(Level::kInfo) && !enabled(Level::kDebug), "level is info after the start");

  LOG_INFO("test", "hello ", 42);
  check(console->out() == "hello 42\n", "console line written at once");
  // No flush from here: the flusher thread must bring the line to the file.
  const auto path = dir.path() / "logs" / "log.txt";
  // At a flush interval of 20 ms the loop normally ends after a few rounds; the ten seconds only
  // bound a failing or very slow run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read_bytes(path) != "hello 42\n" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  check(read_bytes(path) == "hello 42\n", "flusher thread wrote the buffered line");

  // Leaked like the first: a start that fails at the install has already started its flusher
  // thread, which keeps using the second logger.
  auto* other_console = new RecordingConsole;
  options.console = other_console;
  LoggerHandle second;
  auto error = start_logger(options, flush_interval, &second);
  check(error && error->kind() == StartError::Kind::kAlreadyInitialized,
        "second start fails with already initialized");
  LOG_WARN("test", "still the first");
  check(console->out() == "hello 42\nstill the first\n", "first logger stays installed");
  check(other_console->out().empty(), "second logger never receives a record");

  handle.release();
  check(read_bytes(path) == "hello 42\nstill the first\n", "release wrote the buffer");
  check(console->err().empty(), "no diagnostics");
  return failures;
}

TEST(StartLoggerDeathTest, InstallsOnceAndFlushesInTheBackground) {
  // This style runs the test program anew for the child, so the scenario begins without a logger
  // or thread from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_reporting(start_logger_scenario()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace converter::logging
