#include <windows.h>

#include "platform/local_time.h"

namespace converter::platform {

LocalTime now_local() {
  // The system keeps the local time itself, time zone and daylight saving applied.
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace converter::platform
