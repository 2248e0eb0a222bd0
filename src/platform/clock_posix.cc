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

void sleepFor(std::chrono::nanoseconds duration) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(duration);
  timespec left{static_cast<std::time_t>(secs.count()),
                static_cast<long>((duration - secs).count())};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace sysclock
