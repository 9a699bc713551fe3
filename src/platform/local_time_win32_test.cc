#include "platform/local_time.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace converter::platform {
namespace {

/// The local time computed independently: UTC from the system clock, shifted
/// into the time zone by the system's conversion.
LocalTime local_via_utc() {
  SYSTEMTIME utc;
  ::GetSystemTime(&utc);
  SYSTEMTIME local;
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return {};
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

bool same_minute(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute;
}

TEST(LocalTimeWin32Test, IsTheLocalTimeOfTheSystemClock) {
  // Around a minute boundary the two readings may fall on either side; one retry settles it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const LocalTime expected = local_via_utc();
    const LocalTime now = now_local();
    if (same_minute(now, expected)) {
      EXPECT_GE(now.month, 1);
      EXPECT_LE(now.month, 12);
      EXPECT_GE(now.year, 2000);
      return;
    }
  }
  const LocalTime now = now_local();
  const LocalTime expected = local_via_utc();
  ADD_FAILURE() << now.year << "-" << now.month << "-" << now.day << " " << now.hour << ":"
                << now.minute << " is not " << expected.year << "-" << expected.month << "-"
                << expected.day << " " << expected.hour << ":" << expected.minute;
}

}  // namespace
}  // namespace converter::platform
