#ifndef CONVERTER_LOGGING_LOGGER_START_H_
#define CONVERTER_LOGGING_LOGGER_START_H_

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "logging/file_logger.h"
#include "logging/log.h"
#include "platform/file_system.h"
#include "platform/io_error.h"
#include "platform/local_time.h"

namespace converter::logging {

/// Why the logger could not start.
class StartError {
 public:
  enum class Kind { kInaccessible, kNotADirectory, kAlreadyInitialized };

  /// The log directory cannot be created or examined, or the flusher thread
  /// cannot be started; `cause` is the operating system's error.
  static StartError inaccessible(platform::IoError cause) {
    return StartError(Kind::kInaccessible, cause);
  }
  static StartError not_a_directory() { return StartError(Kind::kNotADirectory, std::nullopt); }
  static StartError already_initialized() {
    return StartError(Kind::kAlreadyInitialized, std::nullopt);
  }

  Kind kind() const { return kind_; }
  const std::optional<platform::IoError>& io_cause() const { return io_cause_; }

  std::string message() const;
  /// The messages of the chain of causes, outermost first; empty when there is none.
  std::vector<std::string> causes() const;

 private:
  StartError(Kind kind, std::optional<platform::IoError> io_cause)
      : kind_(kind), io_cause_(io_cause) {}

  Kind kind_;
  std::optional<platform::IoError> io_cause_;
};

/// The owner's grip on the started logger. Movable, not copyable; an empty
/// (default-constructed or moved-from) handle does nothing. The logger itself
/// stays installed and alive whatever happens to the handle.
class LoggerHandle {
 public:
  LoggerHandle() = default;
  /// Does not take ownership; `logger` must outlive the handle.
  explicit LoggerHandle(FileLogger* logger) : logger_(logger) {}
  LoggerHandle(LoggerHandle&& other) noexcept;
  LoggerHandle& operator=(LoggerHandle&& other) noexcept;
  LoggerHandle(const LoggerHandle&) = delete;
  LoggerHandle& operator=(const LoggerHandle&) = delete;
  /// Releases, so that no buffered line is lost on any path.
  ~LoggerHandle();

  /// Writes every line logged so far to the log file and flushes standard output.
  void flush();

  /// Flushes, then shuts the file output down, writing its buffer once more.
  /// The handle is empty afterwards.
  void release();

 private:
  FileLogger* logger_ = nullptr;
};

/// Makes sure `directory` exists, creating it with any missing parents, and
/// that it is a directory.
[[nodiscard]] std::optional<StartError> prepare_log_directory(
    const std::filesystem::path& directory);

/// Prepares the directory of `options.file_path`, starts a FileLogger with a
/// flusher thread that writes its buffer out `flush_interval` after each flush,
/// installs it process-wide and sets the facade's maximum level to its level.
/// On failure no logger of this call is installed. The logger lives until the
/// process ends.
[[nodiscard]] std::optional<StartError> start_logger(const FileLogger::Options& options,
                                                     std::chrono::milliseconds flush_interval,
                                                     LoggerHandle* handle);

}  // namespace converter::logging

#endif  // CONVERTER_LOGGING_LOGGER_START_H_
