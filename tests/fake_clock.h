#pragma once

// A local clock for the status texts' tests: kT0 is Monday 2027-01-04
// 08:00:00 local time, later seconds that day after it.

#include <cstdint>

#include "util/stamp.h"

inline constexpr std::int64_t kT0 = 1'800'000'000;

inline Stamp local(std::int64_t t) {
  const std::int64_t s = 8 * 3600 + (t - kT0);
  return Stamp{2027, 1, 4, static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
               static_cast<int>(s % 60)};
}
