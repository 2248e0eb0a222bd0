#include "util/log_lines.h"

#include <cstdio>

std::string stampText(const Stamp& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d ", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second);
  return buffer;
}

std::int64_t stampSeconds(const Stamp& t) {
  // Days from the civil date (Howard Hinnant's algorithm).
  const std::int64_t y = t.Year - (t.Month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = t.Month;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + t.Day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

bool rotateBefore(std::uint64_t size, std::uint64_t adding, std::uint64_t limit) {
  return size > 0 && size + adding > limit;
}

std::string LogLines::line(const Line& l) {
  recent_.push_back(l.Text);
  if (recent_.size() > kMaxGroupLines) recent_.pop_front();
  return stampText(l.Began) + l.Text + "\n";
}

std::string LogLines::report(bool lasting) {
  std::string span = stampText(first_);
  span.pop_back();
  std::string to = stampText(last_);
  to.pop_back();
  return "🔁 前面的 " + std::to_string(group_.size()) + " 行又重复了 " + std::to_string(repeats_) +
         " 次（" + span + " 至 " + to + "）" + (lasting ? "，仍在继续" : "");
}

std::string LogLines::endRun(const Stamp& now) {
  if (group_.empty()) return {};
  std::string out;
  if (repeats_ > 0) {
    out += stampText(now) + report(false) + "\n";
    // The report stands between the group and what follows: a repeat of
    // the group after it is shown again before it is folded.
    recent_.clear();
  }
  group_.clear();
  repeats_ = 0;
  std::vector<Line> held;
  held.swap(held_);
  for (const Line& l : held) out += line(l);
  return out;
}

std::string LogLines::write(std::string_view text, const Stamp& now) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t lf = text.find('\n', pos);
    if (atLineStart_) pending_ = Line{{}, now};
    atLineStart_ = false;
    pending_.Text.append(text.substr(pos, lf == std::string_view::npos ? lf : lf - pos));
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
    atLineStart_ = true;

    const std::int64_t t = stampSeconds(now);
    if (!group_.empty() && t - lastSeen_ >= kRunQuietEnd) out += endRun(now);
    if (!group_.empty()) {
      if (pending_.Text == group_[held_.size()]) {
        lastSeen_ = t;
        held_.push_back(pending_);
        if (held_.size() == group_.size()) {
          if (repeats_ == 0) first_ = held_.front().Began;
          last_ = held_.front().Began;
          ++repeats_;
          held_.clear();
          if (t - reportedAt_ >= kRunReportEvery) {
            out += stampText(now) + report(true) + "\n";
            repeats_ = 0;
            reportedAt_ = t;
          }
        }
        continue;
      }
      out += endRun(now);
    }
    // The shortest group that this line begins again.
    std::size_t period = 0;
    for (std::size_t p = 1; p <= recent_.size(); ++p) {
      if (recent_[recent_.size() - p] == pending_.Text) {
        period = p;
        break;
      }
    }
    if (period == 0) {
      out += line(pending_);
      continue;
    }
    group_.assign(recent_.end() - static_cast<std::ptrdiff_t>(period), recent_.end());
    lastSeen_ = reportedAt_ = t;
    held_.push_back(pending_);
    if (held_.size() == group_.size()) {
      first_ = last_ = held_.front().Began;
      repeats_ = 1;
      held_.clear();
    }
  }
  return out;
}

std::string LogLines::idle(const Stamp& now) {
  if (group_.empty() || stampSeconds(now) - lastSeen_ < kRunQuietEnd) return {};
  return endRun(now);
}

std::string LogLines::close(const Stamp& now) {
  std::string out = endRun(now);
  if (!atLineStart_) {
    out += stampText(pending_.Began) + pending_.Text;
    atLineStart_ = true;
  }
  return out;
}
