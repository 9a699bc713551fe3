#include "logging/file_logger.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/os_error_codes.h"
#include "testing/temp_dir.h"

namespace converter::logging {

namespace {

using platform::IoError;

class RecordingConsole final : public ConsoleWriter {
 public:
  void write_stdout(std::string_view bytes) override { out.emplace_back(bytes); }
  void write_stderr(std::string_view bytes) override { err.emplace_back(bytes); }
  void flush_stdout() override { ++flushes; }

  std::string joined_out() const {
    std::string all;
    for (const auto& line : out) all += line;
    return all;
  }

  std::vector<std::string> out;
  std::vector<std::string> err;
  int flushes = 0;
};

// One file the fake file system created: its bytes and whether it was closed.
struct FakeDisk {
  std::string content;
  bool closed = false;
  std::optional<IoError> write_error;
};

class FakeFile final : public platform::WritableFile {
 public:
  explicit FakeFile(FakeDisk* disk) : disk_(disk) {}
  ~FakeFile() override { disk_->closed = true; }
  std::optional<IoError> write_all(std::span<const std::string_view> pieces) override {
    if (disk_->write_error) return disk_->write_error;
    for (auto piece : pieces) disk_->content += piece;
    return std::nullopt;
  }
  std::optional<IoError> close() override { return std::nullopt; }

 private:
  FakeDisk* disk_;
};

// Only create_file is used by the logger; every call creates a fresh, empty file.
class FakeFileSystem final : public platform::FileSystem {
 public:
  std::optional<IoError> entry_type(const std::filesystem::path&, platform::EntryType*) override {
    return IoError::from_os(ENOSYS);
  }
  std::optional<IoError> open_directory(const std::filesystem::path&,
                                        std::unique_ptr<platform::DirectoryListing>*) override {
    return IoError::from_os(ENOSYS);
  }
  std::optional<IoError> open_for_reading(const std::filesystem::path&,
                                          std::unique_ptr<platform::ReadableFile>*) override {
    return IoError::from_os(ENOSYS);
  }
  std::optional<IoError> create_file(const std::filesystem::path& path,
                                     std::unique_ptr<platform::WritableFile>* file) override {
    created_paths.push_back(path);
    if (create_error) return create_error;
    disks.push_back(std::make_unique<FakeDisk>());
    *file = std::make_unique<FakeFile>(disks.back().get());
    return std::nullopt;
  }
  std::optional<IoError> check_replaceable(const std::filesystem::path&) override {
    return IoError::from_os(ENOSYS);
  }
  std::optional<IoError> create_spool_file(std::string_view,
                                           std::unique_ptr<platform::SpoolFile>*) override {
    return IoError::from_os(ENOSYS);
  }

  FakeDisk& last() { return *disks.back(); }

  std::vector<std::filesystem::path> created_paths;
  std::vector<std::unique_ptr<FakeDisk>> disks;
  std::optional<IoError> create_error;
};

// Shows the time's seconds, so that tests see which clock reading a line got.
void bracket_format(std::string& sink, const platform::LocalTime& time, const Record& record) {
  sink += "[" + std::to_string(time.second) + "] ";
  sink += record.message;
}

Record info(std::string_view message) { return Record{Level::kInfo, "test", message}; }

class FileLoggerTest : public ::testing::Test {
 protected:
  FileLogger::Options options(platform::FileSystem* file_system) {
    return FileLogger::Options{
        .file_path = "logs/log.txt",
        .level = Level::kInfo,
        .format = bracket_format,
        // Every reading is one second later, so a second reading per record would show.
        .clock = [this] { return platform::LocalTime{2024, 3, 5, 14, 7, ++clock_reads_}; },
        .file_system = file_system,
        .console = &console_,
    };
  }

  int clock_reads_ = 0;
  RecordingConsole console_;
  FakeFileSystem fs_;
};

TEST_F(FileLoggerTest, EachRecordIsOneLineOnConsoleAndTheSameLineInTheFile) {
  FileLogger logger(options(&fs_));
  logger.log(info("alpha"));
  logger.log(
      info("Gr\xC3\xBC\xC3\x9F"
           "e\r\nzweite Zeile \xFF"));

  // One console write per line, with LF alone appended; bytes untouched.
  EXPECT_EQ(console_.out, (std::vector<std::string>{"[1] alpha\n",
                                                    "[2] Gr\xC3\xBC\xC3\x9F"
                                                    "e\r\nzweite Zeile \xFF\n"}));
  EXPECT_EQ(clock_reads_, 2);
  // Buffered until flushed.
  ASSERT_EQ(fs_.disks.size(), 1u);
  EXPECT_EQ(fs_.last().content, "");

  logger.flush();
  EXPECT_EQ(fs_.last().content, console_.joined_out());
  EXPECT_EQ(console_.flushes, 1);
  EXPECT_TRUE(console_.err.empty());
}

TEST_F(FileLoggerTest, RecordsBelowTheLevelAreDropped) {
  FileLogger logger(options(&fs_));
  for (Level level : {Level::kError, Level::kWarn, Level::kInfo, Level::kDebug, Level::kTrace}) {
    logger.log(Record{level, "test", std::to_string(static_cast<int>(level))});
  }
  logger.flush();
  EXPECT_EQ(console_.joined_out(), "[1] 1\n[2] 2\n[3] 3\n");
  EXPECT_EQ(fs_.last().content, console_.joined_out());
  EXPECT_EQ(clock_reads_, 3);
}

TEST_F(FileLoggerTest, OpensTheFileAtTheFirstRecordAndOnlyThen) {
  FileLogger logger(options(&fs_));
  logger.flush();
  EXPECT_TRUE(fs_.created_paths.empty());

  for (int i = 0; i < 3; ++i) logger.log(info("line"));
  EXPECT_EQ(fs_.created_paths, std::vector<std::filesystem::path>{"logs/log.txt"});
}

TEST_F(FileLoggerTest, FailedOpenLosesOnlyTheFileLineAndIsRetriedNextRecord) {
  FileLogger logger(options(&fs_));
  const IoError denied = IoError::from_os(EACCES);
  fs_.create_error = denied;
  logger.log(info("one"));
  logger.log(info("two"));

  EXPECT_EQ(console_.out, (std::vector<std::string>{"[1] one\n", "[2] two\n"}));
  const std::string diagnostic =
      "orvik logger: cannot open log file logs/log.txt: " + denied.message() + "\n";
  EXPECT_EQ(console_.err, (std::vector<std::string>{diagnostic, diagnostic}));

  fs_.create_error.reset();
  logger.log(info("three"));
  logger.flush();
  EXPECT_EQ(fs_.created_paths.size(), 3u);
  EXPECT_EQ(fs_.last().content, "[3] three\n");
  EXPECT_EQ(console_.err.size(), 2u);
}

TEST_F(FileLoggerTest, FailedWriteIsReportedAndTheNextRecordIsHandledNormally) {
  FileLogger logger(options(&fs_));
  const std::string long_message(BufferedFile::kCapacity, 'x');
  logger.log(info("opens the file"));
  logger.flush();
  const IoError full = IoError::from_os(ENOSPC);
  fs_.last().write_error = full;
  logger.log(info(long_message));  // too long to buffer: written at once, and fails

  EXPECT_EQ(console_.out.size(), 2u);
  EXPECT_EQ(console_.err, std::vector<std::string>{"orvik logger: cannot write log file "
                                                   "logs/log.txt: " +
                                                   full.message() + "\n"});

  fs_.last().write_error.reset();
  logger.log(info("after"));
  logger.flush();
  EXPECT_EQ(fs_.last().content, "[1] opens the file\n[3] after\n");
  EXPECT_EQ(fs_.created_paths.size(), 1u);
}

TEST_F(FileLoggerTest, ShutdownWritesTheBufferClosesTheFileAndNeverReopensIt) {
  FileLogger logger(options(&fs_));
  logger.log(info("last words"));
  logger.shutdown();
  EXPECT_EQ(fs_.last().content, "[1] last words\n");
  EXPECT_TRUE(fs_.last().closed);
  EXPECT_EQ(console_.flushes, 1) << "standard output held in blocks must go out too";

  logger.log(info("too late"));
  logger.flush();
  EXPECT_EQ(fs_.created_paths.size(), 1u);
  EXPECT_EQ(fs_.last().content, "[1] last words\n");
  EXPECT_EQ(console_.out.back(), "[2] too late\n");
}

/// A console whose writes of lines that start with "[blocks]" wait until
/// released, as a console write can that does not return.
class StuckConsole final : public ConsoleWriter {
 public:
  void write_stdout(std::string_view bytes) override {
    {
      std::lock_guard lock(mutex_);
      ++lines_;
    }
    if (bytes.find("blocks") != std::string_view::npos) {
      std::unique_lock lock(mutex_);
      stuck_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
  }
  void write_stderr(std::string_view) override {}
  void flush_stdout() override {}

  void wait_until_stuck() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stuck_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  int lines_ = 0;
  std::condition_variable changed_;
  bool stuck_ = false;
  bool released_ = false;
};

// On the way out of the process (Ctrl+C, a closed window), the log is written
// out if it can be within a bound, and the caller goes on if it cannot: a
// thread stuck in a console write while it holds the logger must not keep
// the process alive. Once written out, the logger shows no further line,
// which the log would lack when the process ends a moment later.
TEST_F(FileLoggerTest, FlushForExitGivesUpWhileTheLoggerIsHeldAndShowsNoLineAfterIt) {
  // Like the program's logger, these live until the process ends: a record
  // after the flush waits for good.
  static auto* const stuck = new StuckConsole;
  static auto* const fs = new FakeFileSystem;
  FileLogger::Options stuck_options = options(fs);
  stuck_options.console = stuck;
  static auto* const logger = new FileLogger(stuck_options);
  logger->log(info("shown before"));
  std::thread writer([] { logger->log(info("blocks")); });
  stuck->wait_until_stuck();

  EXPECT_FALSE(logger->flush_for_exit(std::chrono::milliseconds(50)));
  EXPECT_EQ(fs->last().content, "");

  stuck->release();
  writer.join();
  // Once nothing holds it, everything shown is written out.
  EXPECT_TRUE(logger->flush_for_exit(std::chrono::seconds(60)));
  EXPECT_EQ(fs->last().content, "[1] shown before\n[2] blocks\n");
  EXPECT_EQ(stuck->lines(), 2);

  // From here the outputs stay held: a record, which needs them to show its
  // line, waits for good. Another thread that asks for them is refused at once,
  // so this needs no wait for a thread that may not have run yet.
  auto late_flush = std::async(std::launch::async,
                               [] { return logger->flush_for_exit(std::chrono::milliseconds(1)); });
  EXPECT_FALSE(late_flush.get()) << "the outputs were free after the flush for the exit";
}

// The same behaviour against the real file system.
class FileLoggerOnDiskTest : public FileLoggerTest {
 protected:
  FileLogger::Options on_disk() {
    auto result = options(&platform::real_file_system());
    result.file_path = dir_.path() / "log.txt";
    return result;
  }

  converter::testing::TempDir dir_;
};

TEST_F(FileLoggerOnDiskTest, FirstRecordTruncatesAnOldLogFile) {
  dir_.write("log.txt", "a line of an earlier run\n");
  FileLogger logger(on_disk());
  logger.flush();
  EXPECT_EQ(converter::testing::read_bytes(dir_.path() / "log.txt"), "a line of an earlier run\n");

  logger.log(info("new run"));
  logger.flush();
  EXPECT_EQ(converter::testing::read_bytes(dir_.path() / "log.txt"), "[1] new run\n");
}

TEST_F(FileLoggerOnDiskTest, DirectoryNamedLikeTheLogFileGetsADiagnosticPerRecord) {
  std::filesystem::create_directory(dir_.path() / "log.txt");
  FileLogger logger(on_disk());
  logger.log(info("one"));
  logger.log(info("two"));

  EXPECT_EQ(console_.joined_out(), "[1] one\n[2] two\n");
  const std::string diagnostic =
      "orvik logger: cannot open log file " + (dir_.path() / "log.txt").string() + ": " +
      platform::IoError::from_os(converter::testing::directory_written_as_file_code()).message() +
      "\n";
  EXPECT_EQ(console_.err, (std::vector<std::string>{diagnostic, diagnostic}));

  std::filesystem::remove(dir_.path() / "log.txt");
  logger.log(info("three"));
  logger.flush();
  EXPECT_EQ(converter::testing::read_bytes(dir_.path() / "log.txt"), "[3] three\n");
}

}  // namespace
}  // namespace converter::logging
