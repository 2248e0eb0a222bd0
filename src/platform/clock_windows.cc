#include "platform/clock.h"

#include <windows.h>

namespace sysclock {

LocalTime localNow() {
  // The C runtime's localtime misreads some time-zone settings; the system's
  // own local time does not.
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return {t.wDayOfWeek, t.wHour};
}

Stamp localStamp() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

void sleepFor(std::chrono::nanoseconds duration) {
  ::Sleep(
      static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

}  // namespace sysclock
