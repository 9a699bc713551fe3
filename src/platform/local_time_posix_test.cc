/*
 * Checks now_local() against UTC shifted by a known offset, in three zones set through TZ. The
 * clock is read before and after each call, and the result has to match one of the seconds in that
 * span, so a second that turns over meanwhile does no harm.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace converter::platform {
namespace {

// Sets TZ for the object's lifetime.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied before setenv can invalidate the pointer; left empty if TZ was unset, so that the
    // destructor unsets it again.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Breaks the shifted time down as UTC: 12:00:00 with an offset of 19800 gives 17:30:00.
LocalTime utc_plus(std::time_t time, long offset_seconds) {
  const std::time_t shifted = time + offset_seconds;
  std::tm parts{};
  ::gmtime_r(&shifted, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

bool same(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

TEST(LocalTimePosixTest, FollowsTheLocalTimeZone) {
  struct Case {
    const char* zone;  // POSIX TZ: the offset is west of UTC, hence the signs
    long offset_seconds;
  };
  // The zones follow each other quickly on one thread, often within one second, so a conversion
  // cached for the previous zone would show up here.
  for (const Case& c :
       {Case{"UTC0", 0}, Case{"XST-5:30", 5 * 3600 + 1800}, Case{"YST10", -10 * 3600}}) {
    ScopedTimeZone zone(c.zone);
    const std::time_t before = std::time(nullptr);
    const LocalTime now = now_local();
    const std::time_t after = std::time(nullptr);
    bool matched = false;
    for (std::time_t t = before; t <= after; ++t)
      matched |= same(now, utc_plus(t, c.offset_seconds));
    EXPECT_TRUE(matched) << c.zone << ": " << now.year << "-" << now.month << "-" << now.day << " "
                         << now.hour << ":" << now.minute << ":" << now.second;
  }
}

}  // namespace
}  // namespace converter::platform
