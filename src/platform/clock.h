#pragma once

#include <chrono>
#include <cstdint>

#include "util/stamp.h"

// The parts of a local time the daemon looks at.
struct LocalTime {
  int Weekday = 0;  // 0 Sunday .. 6 Saturday
  int Hour = 0;     // 0 .. 23
};

namespace sysclock {

// Now, as local time in the system's time zone (daylight saving included),
// with day and hour taken from one reading.
LocalTime localNow();

// Now, as local time to the second, as a log stamps it.
Stamp localStamp();

// Now, as seconds since 1970-01-01 00:00:00 UTC.
std::int64_t epochNow();

// The local time of a moment given as seconds since 1970 (UTC).
Stamp localAt(std::int64_t epoch);

// Sleeps for the given time, resuming after interruptions.
void sleepFor(std::chrono::nanoseconds duration);

}  // namespace sysclock
