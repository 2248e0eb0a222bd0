#pragma once

#include <cstdint>
#include <string>

// A local time to the second, as a log stamps its lines.
struct Stamp {
  int Year = 0;
  int Month = 0;  // 1 .. 12
  int Day = 0;    // 1 .. 31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// "2026-12-15 08:00:01 ": what leads every line in the log.
std::string stampText(const Stamp& t);

// Seconds since 1970-01-01 00:00:00 of the same clock: for spans only.
std::int64_t stampSeconds(const Stamp& t);
