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

namespace {

// FILETIME counts 100 ns from 1601; Unix time seconds from 1970.
constexpr std::int64_t kFileTimeAt1970 = 116444736000000000;

}  // namespace

std::int64_t epochNow() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  const std::int64_t ticks =
      (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - kFileTimeAt1970) / 10000000;
}

Stamp localAt(std::int64_t epoch) {
  const std::int64_t ticks = epoch * 10000000 + kFileTimeAt1970;
  FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc, t;
  if (!::FileTimeToSystemTime(&ft, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &t)) {
    return {};
  }
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

void sleepFor(std::chrono::nanoseconds duration) {
  ::Sleep(
      static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

}  // namespace sysclock
