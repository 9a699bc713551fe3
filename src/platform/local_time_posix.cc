#include "platform/local_time.h"

#include <ctime>

namespace converter::platform {

LocalTime now_local() {
  const std::time_t now = std::time(nullptr);
  // A run logs thousands of records a second; each thread converts a second
  // once (localtime_r cost about as much as the rest of a record), unless
  // tzset() gave the process another zone meanwhile.
  thread_local std::time_t converted_at = static_cast<std::time_t>(-1);
  thread_local long converted_zone = 0;
  thread_local LocalTime converted;
  if (now == converted_at && ::timezone == converted_zone) return converted;
  std::tm parts{};
  // localtime_r, unlike localtime, shares no static buffer between threads.
  if (::localtime_r(&now, &parts) == nullptr) return LocalTime{};
  converted = LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                        parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  converted_at = now;
  converted_zone = ::timezone;
  return converted;
}

}  // namespace converter::platform
