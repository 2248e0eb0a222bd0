#pragma once

#include <cstddef>
#include <cstdint>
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
// A log that can rewrite its end keeps the count of a run in progress
// there, brought up to date this often: a crash loses at most this much.
inline constexpr std::int64_t kProvisionalEvery = 60;
// The longest group of lines that is folded as a whole: an outage warning,
// the status line and a portal answer of many lines.
inline constexpr std::size_t kMaxGroupLines = 64;
// What a log file takes of ordinary lines in one clock hour at most: a
// portal answer that changes every turn cannot push a week out of the ten
// files (168 hours of this fill 8 MiB).
inline constexpr std::uint64_t kHourlyCap = 48 * 1024;

// What a line is folded by: its text with the one number libcurl's failure
// texts carry that changes every time ("after 3049 ms", "after 30001
// milliseconds") replaced by "#", and that number (or -1 where it has
// none). The log shows the text as it came.
struct FoldKey {
  std::string Key;
  long long Number = -1;
};
FoldKey foldKey(std::string_view line);

// Whether a log of `size` bytes is renamed before `adding` more go in: when
// they would take it past `limit`. An empty log never is, so a single
// oversized write still lands whole.
bool rotateBefore(std::uint64_t size, std::uint64_t adding, std::uint64_t limit);

struct LogOptions {
  // Every line led by the time it began (a file); a system log that stamps
  // lines itself (journald, logd) gets them without.
  bool Stamped = true;
  // The writer can cut bytes off the log's end (cutBefore): the count of a
  // run in progress then stands there, rewritten every kProvisionalEvery.
  bool Rewritable = false;
  // Ordinary lines one clock hour may add, 0 for no cap. Once a line does
  // not fit, the rest of that hour's ordinary lines are left out, the
  // reports of repeats among them; the log says so there, and how many
  // went, when the hour ends. The daemon's rare lines (its start, the
  // network changing) always go in. No line takes more than an eighth of
  // the hour's room: a longer one is cut, saying so.
  std::uint64_t HourlyCap = 0;
  // Leads every line, after its stamp ("[wan2] "): a system log that many
  // instances share tells them apart by it. Its characters must outlive
  // the LogLines.
  std::string_view Tag = {};
};

// What marks the further lines of text from outside (a portal's answer of
// many lines) in a log, so that none can pass for the program's own.
inline constexpr std::string_view kOutsideMark = "┆ ";

// Turns the console's output into the log's text: a run of the same line,
// or of the same group of up to kMaxGroupLines lines, written once and then
// folded: nothing while it lasts, one line a kRunReportEvery while it does,
// and one when it ends, each saying how many more times the group came and
// over what span. The reports always name their span, stamped or not.
class LogLines {
 public:
  explicit LogLines(LogOptions options = {}) : options_(options) {}

  // What the log gets for `text`, a piece of console output that may end
  // in the middle of a line (the rest of that line is held until it comes).
  // `outside`: the lines after text's first came from outside the program
  // (console::outside), and are marked with kOutsideMark.
  std::string write(std::string_view text, const Stamp& now, bool outside = false);

  // What the log gets when nothing was written for a while: the end of a
  // run that has been quiet for kRunQuietEnd, or a new provisional count;
  // "" otherwise.
  std::string idle(const Stamp& now);

  // What the log gets before it closes for good: the end of any run and a
  // line begun but not ended.
  std::string close(const Stamp& now);

  // Picks up where an earlier writer of the same log left off (a service
  // started again after a fault), given the log's last bytes: what this
  // run prints again is folded into what the earlier one printed, and where
  // the log ends in the report of such a run, its count goes on. Stamped
  // logs only.
  void resume(std::string_view tail);

  // How many bytes at the log's end the text that write, idle or close
  // returned last replaces (a report that resume found, or a provisional
  // count), or 0: the caller cuts them off before it appends that text.
  std::uint64_t cutBefore() const { return cut_; }

 private:
  struct Line {
    std::string Text;  // without its line break
    Stamp Began;
  };

  std::string lead(const Stamp& t) const {
    return (options_.Stamped ? stampText(t) : std::string()) + std::string(options_.Tag);
  }
  std::string capText(std::uint64_t bytes) const;
  // `text` as the hour's cap lets it into the log (with what the cap says
  // first), or counted as left out; `rare` lines always go in.
  std::string admit(const std::string& text, const Stamp& at, bool rare);
  std::string line(const Line& l);
  std::string endRun(const Stamp& now);
  std::string report(bool lasting);
  std::string dueReports(const Stamp& now);
  std::string finish(std::string out, std::size_t provisional = 0);

  LogOptions options_;
  bool atLineStart_ = true;
  Line pending_;                     // the line being written in pieces
  std::vector<std::string> recent_;  // the fold keys of the lines last written as they are
  std::vector<std::string> group_;   // the repeating group's keys; empty: no run
  long long lowest_ = -1;            // the range of the numbers foldKey took out
  long long highest_ = -1;           // of the repeats since the last report
  std::vector<Line> held_;           // lines of a group begun but not complete
  std::uint64_t repeats_ = 0;        // groups folded since the last report
  Stamp first_, last_;               // the first and last of those
  std::int64_t lastSeen_ = 0;        // when a line of the run last came
  std::int64_t reportedAt_ = 0;      // when the run began, or was last reported
  std::int64_t provisionalAt_ = 0;   // when its provisional count was last written
  std::uint64_t tail_ = 0;           // bytes at the log's end the next text replaces
  std::uint64_t cut_ = 0;            // what the last text replaces
  std::int64_t hour_ = -1;           // the clock hour the cap counts for
  std::uint64_t hourBytes_ = 0;      // ordinary bytes written in it
  bool capped_ = false;              // the rest of the hour is left out
  std::uint64_t droppedLines_ = 0;   // and what it left out
  std::uint64_t droppedBytes_ = 0;
};
