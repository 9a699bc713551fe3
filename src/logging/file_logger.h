#ifndef CONVERTER_LOGGING_FILE_LOGGER_H_
#define CONVERTER_LOGGING_FILE_LOGGER_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "logging/buffered_file.h"
#include "logging/log.h"
#include "platform/file_system.h"
#include "platform/local_time.h"

namespace converter::logging {

/// Turns one record into the text of its line, without terminator, appending
/// it to `sink`. Called once per record; both outputs get the same line.
using LineFormatter = void (*)(std::string& sink, const platform::LocalTime& time,
                               const Record& record);

/// The console side of a FileLogger: the copy of every line on standard output
/// and the channel for the logger's own diagnostics. Tests substitute recorders.
class ConsoleWriter {
 public:
  virtual ~ConsoleWriter() = default;
  /// Errors are the writer's to swallow: a lost console line must not stop the log.
  virtual void write_stdout(std::string_view bytes) = 0;
  virtual void write_stderr(std::string_view bytes) = 0;
  virtual void flush_stdout() = 0;
};

/// The process's standard output and standard error, for the one logger of
/// the process. Standard output is written in blocks where it is no terminal
/// (see ConsoleBuffer). Never destroyed, so that threads still running at
/// exit can use it.
ConsoleWriter& standard_console();

/// Writes every record at or above its level as one line to the console and,
/// through a BufferedFile, to a log file that it opens at the first record
/// (creating or truncating it). Thread-safe: one mutex covers the outputs, so
/// records, flushes and shutdown exclude one another and lines keep one order.
class FileLogger final : public Logger {
 public:
  /// Everything a file logger needs. The outputs and the clock default to the
  /// real ones; tests substitute their own.
  struct Options {
    std::filesystem::path file_path;
    Level level = Level::kInfo;
    LineFormatter format = nullptr;
    /// Read once per record.
    std::function<platform::LocalTime()> clock = platform::now_local;
    platform::FileSystem* file_system = &platform::real_file_system();
    ConsoleWriter* console = &standard_console();
  };

  /// `options.format` must be set. Opens nothing yet.
  explicit FileLogger(Options options);
  FileLogger(const FileLogger&) = delete;
  FileLogger& operator=(const FileLogger&) = delete;

  /// Writes the console line, then the file line. A log file that cannot be
  /// opened or written costs this record's file line and a diagnostic on
  /// standard error; the next record opens the file again if need be.
  void log(const Record& record) override;

  /// Writes the buffer to the log file, if open, and flushes standard output.
  /// Failures are ignored.
  void flush() override;
  /// The same, unless another thread holds the outputs for `timeout` (a
  /// console write that does not return, say); then nothing is written.
  /// After it, every later record waits until the process ends: the logger
  /// must not be destroyed then.
  bool flush_for_exit(std::chrono::milliseconds timeout) override;

  /// Writes the buffer out, flushes standard output and closes the log file
  /// for good: later records reach the console only, so a stray record cannot
  /// truncate the finished log.
  void shutdown();

 private:
  void flush_locked();
  void write_file_line(std::string_view line);
  void report(std::string_view operation, const platform::IoError& error);

  const Options options_;
  // Timed, so that a flush on the way out of the process can give up.
  std::timed_mutex mutex_;
  std::optional<BufferedFile> file_;
  bool shut_down_ = false;
  std::string line_;
};

}  // namespace converter::logging

#endif  // CONVERTER_LOGGING_FILE_LOGGER_H_
