#ifndef CONVERTER_LOGGING_CONSOLE_BUFFER_H_
#define CONVERTER_LOGGING_CONSOLE_BUFFER_H_

// Standard output that nobody watches line by line (a file, a pipe) is
// written in blocks: a run logs two records per file, and one write per
// record cost the logging thread more than the rest of a small file's way.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "logging/file_logger.h"

namespace converter::logging {

/// Thread-safe, as the process's standard streams are: loggers of their own
/// may share it.
class ConsoleBuffer final : public ConsoleWriter {
 public:
  /// Standard output held in memory before it goes out in one write.
  static constexpr std::size_t kCapacity = std::size_t{64} << 10;

  /// Writes to `console`, which must outlive this object. With `hold` off,
  /// every write goes on at once (a terminal, where a person reads each line
  /// as it comes); with it on, standard output waits until kCapacity bytes
  /// are there, flush_stdout() is called, or standard error is written.
  ConsoleBuffer(ConsoleWriter& console, bool hold) : console_(console), hold_(hold) {}

  void write_stdout(std::string_view bytes) override;
  /// Writes what standard output holds first, so that both keep their order
  /// where they end up in one file.
  void write_stderr(std::string_view bytes) override;
  void flush_stdout() override;

 private:
  void write_held();

  ConsoleWriter& console_;
  const bool hold_;
  std::mutex mutex_;
  std::string held_;
};

}  // namespace converter::logging

#endif  // CONVERTER_LOGGING_CONSOLE_BUFFER_H_
