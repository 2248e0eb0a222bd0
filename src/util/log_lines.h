#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "util/stamp.h"

// A service's log: what it keeps of the console's lines, and when it starts
// a new file. The files themselves are the platform's.

// A log file is renamed to "<name>.1" before it would grow past this size;
// "<name>.1" becomes "<name>.2" and so on, and the oldest of kLogFiles goes.
// A week of the busiest ordinary use (student mode, a daily outage) takes
// well under one file once repeats are folded; ten leave room for weeks
// whose answers differ every time.
inline constexpr std::uint64_t kLogLimit = std::uint64_t{1} << 20;
inline constexpr int kLogFiles = 10;  // the log and nine older ones: at most ~10 MiB

// A run of repeats that has seen no line for this long has ended: a turn of
// the watch takes at most the login's 30 seconds and the pause.
inline constexpr std::int64_t kRunQuietEnd = 60;
// While a run lasts, it is reported this often.
inline constexpr std::int64_t kRunReportEvery = 3600;
// The longest group of lines that is folded as a whole (an outage warning
// and a portal answer of several lines).
inline constexpr std::size_t kMaxGroupLines = 8;

// Whether a log of `size` bytes is renamed before `adding` more go in: when
// they would take it past `limit`. An empty log never is, so a single
// oversized write still lands whole.
bool rotateBefore(std::uint64_t size, std::uint64_t adding, std::uint64_t limit);

// Turns the console's output into the log's text: every line led by the
// time it began, and a run of the same line, or of the same group of up to
// kMaxGroupLines lines, written once and then folded: nothing while it
// lasts, one line a kRunReportEvery while it does, and one when it ends,
// each saying how many more times the group came and over what span.
// Unstamped, for a system log that stamps lines itself (journald, logd),
// the lines go without their time; the reports still name their span.
class LogLines {
 public:
  explicit LogLines(bool stamped = true) : stamped_(stamped) {}

  // What the log gets for `text`, a piece of console output that may end
  // in the middle of a line (the rest of that line is held until it comes).
  std::string write(std::string_view text, const Stamp& now);

  // What the log gets when nothing was written for a while: the end of a
  // run that has been quiet for kRunQuietEnd; "" otherwise.
  std::string idle(const Stamp& now);

  // What the log gets before it closes for good: the end of any run and a
  // line begun but not ended.
  std::string close(const Stamp& now);

  // Picks up where an earlier writer of the same log left off (a service
  // started again after a fault), given the log's last bytes: what this
  // run prints again is folded into what the earlier one printed, and where
  // the log ends in the report of such a run, its count goes on.
  void resume(std::string_view tail);

  // How many bytes at the log's end the text that write, idle or close
  // returned last replaces (the report that resume found), or 0: the caller
  // cuts them off before it appends that text.
  std::uint64_t cutBefore() const { return cut_; }

 private:
  struct Line {
    std::string Text;  // without its line break
    Stamp Began;
  };

  std::string line(const Line& l);
  std::string endRun(const Stamp& now);
  std::string report(bool lasting);
  std::string finish(std::string out);

  std::string lead(const Stamp& t) const { return stamped_ ? stampText(t) : std::string(); }

  bool stamped_;
  bool atLineStart_ = true;
  Line pending_;                     // the line being written in pieces
  std::deque<std::string> recent_;   // the lines last written as they are
  std::vector<std::string> group_;   // the repeating group; empty: no run
  std::vector<Line> held_;           // lines of a group begun but not complete
  std::uint64_t repeats_ = 0;        // groups folded since the last report
  Stamp first_, last_;               // the first and last of those
  std::int64_t lastSeen_ = 0;        // when a line of the run last came
  std::int64_t reportedAt_ = 0;      // when the run began, or was last reported
  std::uint64_t takeBack_ = 0;       // the resumed report's bytes
  std::uint64_t cut_ = 0;            // what the last text replaces
};
