#ifndef CONVERTER_LOGGING_LOG_H_
#define CONVERTER_LOGGING_LOG_H_

// The process-wide log facade: a maximum level, one installed logger, and the
// LOG_* macros. A call below the maximum level costs one comparison and never
// formats its message.

#include <atomic>
#include <charconv>
#include <chrono>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace converter::logging {

enum class Level : int { kOff = 0, kError = 1, kWarn = 2, kInfo = 3, kDebug = 4, kTrace = 5 };

/// One log call that passed the level check.
struct Record {
  Level level;
  std::string_view target;  // module path of the caller; shown nowhere
  std::string_view message;
};

/// Receives every record that passes the maximum level. Implementations must be
/// safe to call from any thread.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void log(const Record& record) = 0;
  virtual void flush() = 0;
  /// For a process that ends right after: like flush(), but gives up after
  /// `timeout` when another thread keeps the logger busy, and, once flushed,
  /// takes no further record, so that no line is shown that the log lacks.
  /// Returns whether it flushed.
  virtual bool flush_for_exit(std::chrono::milliseconds /*timeout*/) {
    flush();
    return true;
  }
};

namespace internal {
// Off until a logger is installed, so that earlier calls have no effect.
inline std::atomic<int> max_level{static_cast<int>(Level::kOff)};
}  // namespace internal

inline bool enabled(Level level) {
  return static_cast<int>(level) <= internal::max_level.load(std::memory_order_relaxed);
}

void set_max_level(Level level);

/// Installs `logger` process-wide. Returns false, changing nothing, when a logger
/// is installed already. The logger must outlive every later log call.
bool set_logger(Logger* logger);

/// Writes out what the installed logger, if any, holds. Safe from any thread.
void flush();

/// Logger::flush_for_exit of the installed logger; true without a logger.
bool flush_for_exit(std::chrono::milliseconds timeout);

/// Hands a record to the installed logger, if any.
void dispatch(Level level, std::string_view target, std::string_view message);

namespace internal {
inline void append(std::string& out, std::string_view text) { out.append(text); }
inline void append(std::string& out, const char* text) { out.append(text); }
inline void append(std::string& out, const std::string& text) { out.append(text); }
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void append(std::string& out, T value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}
}  // namespace internal

/// Joins texts and integers (in plain decimal) into one message.
template <typename... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  (internal::append(out, parts), ...);
  return out;
}

}  // namespace converter::logging

#define CONVERTER_LOG(level, target, ...)                                                       \
  do {                                                                                          \
    if (::converter::logging::enabled(level)) {                                                 \
      ::converter::logging::dispatch(level, target, ::converter::logging::concat(__VA_ARGS__)); \
    }                                                                                           \
  } while (0)

#define LOG_ERROR(target, ...) \
  CONVERTER_LOG(::converter::logging::Level::kError, target, __VA_ARGS__)
#define LOG_WARN(target, ...) CONVERTER_LOG(::converter::logging::Level::kWarn, target, __VA_ARGS__)
#define LOG_INFO(target, ...) CONVERTER_LOG(::converter::logging::Level::kInfo, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) \
  CONVERTER_LOG(::converter::logging::Level::kDebug, target, __VA_ARGS__)

#endif  // CONVERTER_LOGGING_LOG_H_
