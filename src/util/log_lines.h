#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A service's log: what it keeps of the console's lines, and when it starts
// a new file. The files themselves are the platform's.

// A local time to the second.
struct Stamp {
  int Year = 0;
  int Month = 0;  // 1 .. 12
  int Day = 0;    // 1 .. 31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// A log file is renamed to "<name>.1" (replacing the older one) before it
// would grow past this size, so the two never hold much more than twice it.
inline constexpr std::uint64_t kLogLimit = std::uint64_t{1} << 20;

// "2026-12-15 08:00:01 ": what leads every line in the log.
std::string stampText(const Stamp& t);

// `text` as the log keeps it: every line that begins in it is led by the
// stamp. `atLineStart` says whether the text before ended a line, and is
// updated, so that a line written in pieces gets one stamp.
std::string stampLines(std::string_view text, const Stamp& t, bool& atLineStart);

// Whether a log of `size` bytes is renamed before `adding` more go in: when
// they would take it past `limit`. An empty log never is, so a single
// oversized write still lands whole.
bool rotateBefore(std::uint64_t size, std::uint64_t adding, std::uint64_t limit);
