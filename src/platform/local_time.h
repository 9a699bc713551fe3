#ifndef CONVERTER_PLATFORM_LOCAL_TIME_H_
#define CONVERTER_PLATFORM_LOCAL_TIME_H_

namespace converter::platform {

/// A wall-clock time in the machine's local time zone, to the second.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;   // 0..23
  int minute = 0;
  int second = 0;
};

/// The current time in the local time zone. Thread-safe.
LocalTime now_local();

}  // namespace converter::platform

#endif  // CONVERTER_PLATFORM_LOCAL_TIME_H_
