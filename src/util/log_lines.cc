#include "util/log_lines.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "util/text.h"

std::string stampText(const Stamp& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d ", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second);
  return buffer;
}

// Counts seconds from 1970-01-01 00:00:00 in the stamp's own clock; no time zone is applied, so
// only differences and hour boundaries between stamps of one clock mean anything.
std::int64_t stampSeconds(const Stamp& t) {
  // Days from the civil date (Howard Hinnant's algorithm).
  const std::int64_t y = t.Year - (t.Month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted by 399 to round down.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = t.Month;
  // Years are counted from March, which puts the leap day last. For 1970-01-01, y is 1969, doy 306
  // and doe 135080; with 4 eras of 146097 days that gives 719468, so days comes to 0.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + t.Day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

FoldKey foldKey(std::string_view line) {
  FoldKey k;
  k.Key.reserve(line.size());
  constexpr std::string_view kAfter = "after ";
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t at = line.find(kAfter, pos);
    if (at == std::string_view::npos || k.Number >= 0) {
      k.Key.append(line.substr(pos));
      break;
    }
    std::size_t end = at + kAfter.size();
    long long n = 0;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9' && end - at < 24) {
      n = n * 10 + (line[end++] - '0');
    }
    const std::string_view unit = line.substr(end);
    const bool digits = end > at + kAfter.size();
    if (digits && (unit.starts_with(" ms") || unit.starts_with(" milliseconds"))) {
      k.Key.append(line.substr(pos, at + kAfter.size() - pos));
      k.Key += '#';
      k.Number = n;
    } else {
      k.Key.append(line.substr(pos, end - pos));
    }
    pos = end;
  }
  return k;
}

// An empty file is not rotated, even for a piece larger than the limit, since that would gain
// nothing. Reaching the limit exactly is allowed: 80 + 20 fits in 100, 81 + 20 does not.
bool rotateBefore(std::uint64_t size, std::uint64_t adding, std::uint64_t limit) {
  return size > 0 && size + adding > limit;
}

namespace {

constexpr std::string_view kReportHead = "🔁 前面的 ";
constexpr std::string_view kReportLines = " 行又重复了 ";
constexpr std::string_view kReportTimes = " 次（";
constexpr std::string_view kReportTo = " 至 ";
constexpr std::string_view kReportEnd = "）";
constexpr std::string_view kLasting = "，仍在继续";
constexpr std::size_t kStampSize = 20;  // "2026-12-15 08:00:01 "

// "2026-12-15 08:00:01" (and what follows), or nullopt. By hand: scanf
// would take the small routers' programs past their size budget.
std::optional<Stamp> parseStamp(std::string_view text) {
  // The blank after the stamp is not required, because the stamps inside a report have none.
  if (text.size() < kStampSize - 1) return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t digits) {
    int n = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      // The -1 for a non-digit falls below every lower bound tested further down, so one range
      // check covers both faults.
      if (text[i] < '0' || text[i] > '9') return -1;
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  const Stamp t{number(0, 4), number(5, 2), number(8, 2),
                number(11, 2), number(14, 2), number(17, 2)};
  if (t.Year < 0 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31 || t.Hour < 0 ||
      t.Hour > 23 || t.Minute < 0 || t.Minute > 59 || t.Second < 0 || t.Second > 60 ||
      text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  return t;
}

// Reads the digits up to the end mark and moves text past both. On failure text stays where it
// was, and so does an empty number.
std::optional<std::uint64_t> parseCount(std::string_view& text, std::string_view end) {
  const std::size_t at = text.find(end);
  if (at == 0 || at == std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text.substr(0, at)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  text.remove_prefix(at + end.size());
  return n;
}

}  // namespace

std::string LogLines::capText(std::uint64_t bytes) const {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " 字节";
}

namespace {

// The daemon's own rare lines, which the hour's cap never leaves out: its
// start, and the network changing under it.
bool isRareLine(std::string_view text) {
  for (const std::string_view lead : {"🚀", "✅ 守护进程启动", "✅ 配置加载成功", "🔄 ", "⚠️ 网络有变化"}) {
    if (text.starts_with(lead)) return true;
  }
  return false;
}

}  // namespace

std::string LogLines::admit(const std::string& text, const Stamp& at, bool rare) {
  if (options_.HourlyCap == 0) return text;
  std::string out;
  const std::int64_t hour = stampSeconds(at) / 3600;
  if (hour != hour_) {
    if (droppedLines_ > 0) {
      out += lead(at) + "✂️ 上一个小时最后还有 " + std::to_string(droppedLines_) + " 行（" +
             std::to_string(droppedBytes_) + " 字节）没有写入日志：超出了每小时的上限\n";
    }
    hour_ = hour;
    hourBytes_ = droppedLines_ = droppedBytes_ = 0;
    capped_ = false;
  }
  if (rare || (!capped_ && hourBytes_ + text.size() <= options_.HourlyCap)) {
    hourBytes_ += text.size();
    return out + text;
  }
  if (!capped_) {
    char next[8];
    std::snprintf(next, sizeof next, "%02d:00", (at.Hour + 1) % 24);
    out += lead(at) + "✂️ 这个小时写入日志的内容已达上限（" + capText(options_.HourlyCap) +
           "），到 " + next + " 为止的其余行不再写入，少写了多少记在那时\n";
    capped_ = true;
  }
  // Counted in the line that says what went, a report of repeats too: it
  // would point at lines the log does not have.
  ++droppedLines_;
  droppedBytes_ += text.size();
  return out;
}

std::string LogLines::line(const Line& l) {
  recent_.push_back(foldKey(l.Text).Key);
  if (recent_.size() > kMaxGroupLines) recent_.erase(recent_.begin());
  if (options_.HourlyCap == 0) return lead(l.Began) + l.Text + "\n";
  // One line may take an eighth of the hour's room: a huge answer is cut,
  // and does not silence the rest of the hour.
  std::string shown = l.Text;
  const std::uint64_t most = options_.HourlyCap / 8;
  if (shown.size() > most) {
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    const std::string left = std::to_string(shown.size() - cut);
    shown = shown.substr(0, cut) + "…（这一行太长，后面的 " + left + " 字节没有写入日志）";
  }
  return admit(lead(l.Began) + shown + "\n", l.Began, isRareLine(l.Text));
}

std::string LogLines::report(bool lasting) {
  std::string span = stampText(first_);
  span.pop_back();
  std::string to = stampText(last_);
  to.pop_back();
  // The numbers the fold looked past, so that what they were is not lost.
  std::string range;
  if (lowest_ >= 0) {
    range = lowest_ == highest_ ? "；其中的毫秒数为 " + std::to_string(lowest_)
                                : "；其中的毫秒数从 " + std::to_string(lowest_) + " 到 " +
                                      std::to_string(highest_);
  }
  return std::string(kReportHead) + std::to_string(group_.size()) + std::string(kReportLines) +
         std::to_string(repeats_) + std::string(kReportTimes) + span + std::string(kReportTo) +
         to + range + std::string(kReportEnd) + (lasting ? std::string(kLasting) : std::string());
}

void LogLines::resume(std::string_view tail) {
  // Whole lines only, each with its stamp.
  std::vector<std::pair<Stamp, std::string_view>> lines;
  if (const std::size_t first = tail.find('\n'); first != std::string_view::npos) {
    // The tail may begin in the middle of a line.
    std::size_t pos = 0;
    while (pos < tail.size()) {
      const std::size_t lf = tail.find('\n', pos);
      if (lf == std::string_view::npos) break;
      const std::string_view line = tail.substr(pos, lf - pos);
      pos = lf + 1;
      const std::optional<Stamp> t = parseStamp(line);
      if (!t || line.size() < kStampSize) {
        lines.clear();  // what came before cannot be told apart from this
        continue;
      }
      lines.emplace_back(*t, line.substr(kStampSize));
    }
  }
  recent_.clear();
  const std::size_t keep = std::min(lines.size(), kMaxGroupLines);
  for (std::size_t i = lines.size() - keep; i < lines.size(); ++i) {
    recent_.emplace_back(foldKey(lines[i].second).Key);
  }
  if (lines.empty()) return;
  // A closing report: "🔁 前面的 N 行又重复了 K 次（A 至 B）".
  std::string_view text = lines.back().second;
  if (!text.starts_with(kReportHead)) return;
  text.remove_prefix(kReportHead.size());
  const std::optional<std::uint64_t> n = parseCount(text, kReportLines);
  const std::optional<std::uint64_t> k = parseCount(text, kReportTimes);
  if (!n || !k || *n > kMaxGroupLines || *n + 1 > lines.size()) return;
  const std::optional<Stamp> from = parseStamp(text);
  if (!from || text.size() < kStampSize - 1) return;
  text.remove_prefix(kStampSize - 1);
  if (!text.starts_with(kReportTo)) return;
  text.remove_prefix(kReportTo.size());
  const std::optional<Stamp> to = parseStamp(text);
  if (!to || text.substr(kStampSize - 1) != kReportEnd) return;
  group_.clear();
  for (std::size_t i = lines.size() - 1 - *n; i + 1 < lines.size(); ++i) {
    group_.emplace_back(foldKey(lines[i].second).Key);
  }
  recent_.assign(group_.begin(), group_.end());
  repeats_ = *k;
  first_ = *from;
  last_ = *to;
  lastSeen_ = reportedAt_ = provisionalAt_ = stampSeconds(lines.back().first);
  tail_ = kStampSize + lines.back().second.size() + 1;
}

std::string LogLines::endRun(const Stamp& now) {
  if (group_.empty()) return {};
  std::string out;
  if (repeats_ > 0) {
    out += admit(lead(now) + report(false) + "\n", now, false);
    // The report stands between the group and what follows: a repeat of
    // the group after it is shown again before it is folded.
    recent_.clear();
  }
  group_.clear();
  repeats_ = 0;
  lowest_ = highest_ = -1;
  std::vector<Line> held;
  held.swap(held_);
  for (const Line& l : held) out += line(l);
  return out;
}

// The hourly report of a run that lasts, or, where the log can rewrite its
// end, the run's count brought up to date; "" when neither is due.
std::string LogLines::dueReports(const Stamp& now) {
  const std::int64_t t = stampSeconds(now);
  if (group_.empty() || repeats_ == 0) return {};
  if (t - reportedAt_ >= kRunReportEvery) {
    std::string out = admit(lead(now) + report(true) + "\n", now, false);
    repeats_ = 0;
    lowest_ = highest_ = -1;
    reportedAt_ = provisionalAt_ = t;
    return out;
  }
  if (options_.Rewritable && t - provisionalAt_ >= kProvisionalEvery) {
    provisionalAt_ = t;
    // Rewritten in place, not added: it takes nothing of the hour, and
    // stands only where the hour's lines still do.
    if (capped_ && stampSeconds(now) / 3600 == hour_) return {};
    return lead(now) + report(true) + "\n";
  }
  return {};
}

std::string LogLines::write(std::string_view text, const Stamp& now, bool outside) {
  // Outside text keeps its lines, not its controls: nothing in it can
  // move a reader's cursor, hide what follows or reorder it.
  std::string cleaned;
  if (outside) {
    cleaned = harmlessLines(text);
    text = cleaned;
  }
  std::string out;
  std::size_t provisional = 0;  // bytes at out's end that the next text replaces
  const auto add = [&](const std::string& piece) {
    if (!piece.empty()) provisional = 0;
    out += piece;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t lf = text.find('\n', pos);
    if (atLineStart_) {
      pending_ = Line{{}, now};
      // A line the outside text begins, not the program's first one.
      if (outside && pos > 0) pending_.Text = kOutsideMark;
    }
    atLineStart_ = false;
    pending_.Text.append(text.substr(pos, lf == std::string_view::npos ? lf : lf - pos));
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
    atLineStart_ = true;

    const std::int64_t t = stampSeconds(now);
    const FoldKey key = foldKey(pending_.Text);
    if (!group_.empty() && t - lastSeen_ >= kRunQuietEnd) add(endRun(now));
    if (!group_.empty()) {
      if (key.Key == group_[held_.size()]) {
        if (key.Number >= 0) {
          lowest_ = lowest_ < 0 ? key.Number : std::min(lowest_, key.Number);
          highest_ = std::max(highest_, key.Number);
        }
        lastSeen_ = t;
        held_.push_back(pending_);
        if (held_.size() == group_.size()) {
          if (repeats_ == 0) first_ = held_.front().Began;
          last_ = held_.front().Began;
          ++repeats_;
          held_.clear();
          const bool hourly = t - reportedAt_ >= kRunReportEvery;
          const std::string due = dueReports(now);
          add(due);
          if (!hourly && !due.empty()) provisional = due.size();
        }
        continue;
      }
      add(endRun(now));
    }
    // The shortest group that this line begins again.
    std::size_t period = 0;
    for (std::size_t p = 1; p <= recent_.size(); ++p) {
      if (recent_[recent_.size() - p] == key.Key) {
        period = p;
        break;
      }
    }
    if (period == 0) {
      add(line(pending_));
      continue;
    }
    group_.assign(recent_.end() - static_cast<std::ptrdiff_t>(period), recent_.end());
    lowest_ = highest_ = key.Number;
    lastSeen_ = reportedAt_ = provisionalAt_ = t;
    held_.push_back(pending_);
    if (held_.size() == group_.size()) {
      first_ = last_ = held_.front().Began;
      repeats_ = 1;
      held_.clear();
    }
  }
  return finish(std::move(out), provisional);
}

std::string LogLines::idle(const Stamp& now) {
  if (group_.empty()) return finish({});
  if (stampSeconds(now) - lastSeen_ >= kRunQuietEnd) return finish(endRun(now));
  const bool hourly = stampSeconds(now) - reportedAt_ >= kRunReportEvery;
  std::string due = dueReports(now);
  const std::size_t provisional = hourly ? 0 : due.size();
  return finish(std::move(due), provisional);
}

std::string LogLines::close(const Stamp& now) {
  std::string out = endRun(now);
  if (!atLineStart_) {
    out += lead(pending_.Began) + pending_.Text;
    atLineStart_ = true;
  }
  if (options_.HourlyCap > 0 && droppedLines_ > 0) {
    out += lead(now) + "✂️ 这个小时最后还有 " + std::to_string(droppedLines_) + " 行（" +
           std::to_string(droppedBytes_) + " 字节）没有写入日志：超出了每小时的上限\n";
    droppedLines_ = droppedBytes_ = 0;
  }
  return finish(std::move(out));
}

std::string LogLines::finish(std::string out, std::size_t provisional) {
  // What stands at the log's end to be replaced (a resumed report, a
  // provisional count) goes with the first text that follows it: that text
  // holds its replacement.
  if (out.empty()) {
    // With no text to write nothing is cut, and tail_ keeps its value for the next text.
    cut_ = 0;
    return out;
  }
  cut_ = std::exchange(tail_, provisional);
  return out;
}
