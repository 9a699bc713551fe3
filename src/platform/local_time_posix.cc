#include "platform/local_time.h"

#include <ctime>

namespace converter::platform {

LocalTime now_local() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r, unlike localtime, shares no static buffer between threads.
  if (::localtime_r(&now, &parts) == nullptr) return LocalTime{};
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace converter::platform
