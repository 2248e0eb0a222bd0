#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace sysclock {

LocalTime localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r reads the time zone once, at its first use.
  if (::localtime_r(&now, &local) == nullptr) return {};
  return {local.tm_wday, local.tm_hour};
}

Stamp localStamp() { return localAt(std::time(nullptr)); }

std::int64_t epochNow() { return std::time(nullptr); }

Stamp localAt(std::int64_t epoch) {
  const auto at = static_cast<std::time_t>(epoch);
  std::tm t{};
  if (::localtime_r(&at, &t) == nullptr) return {};
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

void sleepFor(std::chrono::nanoseconds duration) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(duration);
  timespec left{static_cast<std::time_t>(secs.count()),
                static_cast<long>((duration - secs).count())};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace sysclock
