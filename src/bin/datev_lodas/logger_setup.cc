#include "bin/datev_lodas/logger_setup.h"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <filesystem>

namespace converter::log {

namespace {

// Appends `value` zero-padded to `width` digits; wider values keep every digit.
char* put_padded(char* out, char* end, int value, int width) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<int>(result.ptr - digits);
  for (int pad = length; pad < width && out != end; ++pad) *out++ = '0';
  for (const char* digit = digits; digit != result.ptr && out != end; ++digit) *out++ = *digit;
  return out;
}

}  // namespace

std::optional<error::ChainedError> initialize_logger(logging::LoggerHandle* handle) {
  logging::FileLogger::Options options;
  options.file_path = std::filesystem::path(".") / "log.txt";
  options.level = logging::Level::kInfo;
  options.format = custom_format_simple;
  if (auto error = logging::start_logger(options, std::chrono::seconds(1), handle)) {
    return error::make_chained_error(error->message(), error->causes());
  }
  return std::nullopt;
}

void flush_log_before_exit() {
  // Long enough for any console write that works, short enough that the user
  // who closed the window never waits for it.
  static_cast<void>(logging::flush_for_exit(std::chrono::seconds(2)));
}

void custom_format_simple(std::string& sink, const platform::LocalTime& time,
                          const logging::Record& record) {
  // Room for out-of-range fields too; a real time takes 20 bytes.
  char text[96];
  char* const end = text + sizeof text;
  char* out = put_padded(text, end, time.year, 4);
  *out++ = '-';
  out = put_padded(out, end, time.month, 2);
  *out++ = '-';
  out = put_padded(out, end, time.day, 2);
  *out++ = ' ';
  out = put_padded(out, end, time.hour, 2);
  *out++ = ':';
  out = put_padded(out, end, time.minute, 2);
  *out++ = ':';
  out = put_padded(out, end, time.second, 2);
  *out++ = ' ';
  sink.reserve(sink.size() + static_cast<std::size_t>(out - text) + record.message.size());
  sink.append(text, out);
  sink.append(record.message);
}

}  // namespace converter::log
