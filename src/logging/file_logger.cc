/*
 * Formats each admitted record once and sends the same line first to the console, then to a log
 * file opened on demand. The line buffer, the file and the shutdown flag are shared state under
 * one mutex, which log(), both flushes and shutdown() take before they call the private helpers.
 * After shutdown() records reach the console only.
 */
#include "logging/file_logger.h"

#include <memory>
#include <utility>

#include "logging/console_buffer.h"
#include "platform/console.h"

namespace converter::logging {

namespace {

class StandardConsole final : public ConsoleWriter {
 public:
  void write_stdout(std::string_view bytes) override {
    static_cast<void>(platform::write_stdout(bytes));
  }
  void write_stderr(std::string_view bytes) override {
    static_cast<void>(platform::write_stderr(bytes));
  }
  void flush_stdout() override { platform::flush_stdout(); }
};

// Copies the UTF-8 bytes one by one, because u8string() yields char8_t, which does not convert to
// std::string.
std::string path_text(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace

ConsoleWriter& standard_console() {
  static StandardConsole* const direct = new StandardConsole;
  // The buffer keeps a reference to `direct`, which must therefore exist first. Whether to hold
  // output is decided once, at the first call.
  static ConsoleBuffer* const console = new ConsoleBuffer(*direct, !platform::stdout_is_terminal());
  return *console;
}

FileLogger::FileLogger(Options options) : options_(std::move(options)) {}

void FileLogger::log(const Record& record) {
  // Larger numbers mean more detail: at kInfo (3), a kDebug record (4) stops here, before the lock
  // and the clock.
  if (static_cast<int>(record.level) > static_cast<int>(options_.level)) return;
  std::lock_guard lock(mutex_);
  // Read under the lock, so that clock readings are taken in the order of the lines.
  const platform::LocalTime time = options_.clock();

  line_.clear();
  options_.format(line_, time, record);
  line_.push_back('\n');
  options_.console->write_stdout(line_);
  if (!shut_down_) write_file_line(line_);
}

void FileLogger::write_file_line(std::string_view line) {
  if (!file_) {
    std::unique_ptr<platform::WritableFile> opened;
    if (auto error = options_.file_system->create_file(options_.file_path, &opened)) {
      // `file_` stays empty, which makes the next record try again.
      report("open", *error);
      return;
    }
    file_.emplace(std::move(opened));
  }
  if (auto error = file_->write_line(line)) report("write", *error);
}

void FileLogger::report(std::string_view operation, const platform::IoError& error) {
  // Goes straight to the console: log() would wait for the mutex that this thread already holds.
  options_.console->write_stderr(concat("orvik logger: cannot ", operation, " log file ",
                                        path_text(options_.file_path), ": ", error.message(),
                                        "\n"));
}

void FileLogger::flush() {
  std::lock_guard lock(mutex_);
  flush_locked();
}

bool FileLogger::flush_for_exit(std::chrono::milliseconds timeout) {
  if (!mutex_.try_lock_for(timeout)) return false;
  // The lock is kept: a line shown after this flush would be missing from
  // the log of a process that ends a moment later.
  flush_locked();
  return true;
}

void FileLogger::flush_locked() {
  if (file_) static_cast<void>(file_->flush());
  options_.console->flush_stdout();
}

void FileLogger::shutdown() {
  std::lock_guard lock(mutex_);
  if (file_) static_cast<void>(file_->flush());
  options_.console->flush_stdout();
  file_.reset();
  // Without this flag, the next record would find `file_` empty and create the file anew.
  shut_down_ = true;
}

}  // namespace converter::logging
