#include "util/log_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Monday 2026-12-14 00:00:00 plus `s` seconds.
Stamp at(std::int64_t s) {
  std::int64_t days = s / 86400 + 14;
  Stamp t{2026, 12, 1, 0, 0, 0};
  const int lengths[] = {31, 31, 28};  // December, January, February
  for (int i = 0; days > lengths[i]; ++i) {
    days -= lengths[i];
    t.Month = t.Month % 12 + 1;
    if (t.Month == 1) ++t.Year;
  }
  t.Day = static_cast<int>(days);
  t.Hour = static_cast<int>(s % 86400 / 3600);
  t.Minute = static_cast<int>(s % 3600 / 60);
  t.Second = static_cast<int>(s % 60);
  return t;
}

const char* const kNight = "🌙 学生模式：当前为禁网时段，暂停重连";
// As the Windows service's log file has it.
constexpr LogOptions kFileOptions{.Stamped = true, .Rewritable = true, .HourlyCap = kHourlyCap};
const char* const kOutage = "⚠️ 检测到断网，正在重新登录...";
const char* const kFailed = "❌ 登录请求失败: Timeout was reached";

TEST(LogLinesTest, StampsAndSeconds) {
  EXPECT_EQ(stampText({2026, 12, 15, 8, 0, 1}), "2026-12-15 08:00:01 ");
  EXPECT_EQ(stampText({2027, 1, 2, 23, 59, 9}), "2027-01-02 23:59:09 ");
  EXPECT_EQ(stampSeconds({1970, 1, 1, 0, 0, 0}), 0);
  EXPECT_EQ(stampSeconds({2026, 12, 15, 8, 0, 1}), 1797321601);
  EXPECT_EQ(stampSeconds({2028, 3, 1, 0, 0, 0}) - stampSeconds({2028, 2, 28, 0, 0, 0}), 2 * 86400);
  for (std::int64_t s : {0LL, 86399LL, 86400LL * 18 + 3661, 86400LL * 60}) {
    EXPECT_EQ(stampSeconds(at(s)) - stampSeconds(at(0)), s) << s;
  }
}

struct Write {
  std::int64_t Second;
  std::string Text;
};

std::string run(const std::vector<Write>& writes, std::int64_t idleAt = -1) {
  LogLines log;
  std::string out;
  for (const Write& w : writes) {
    if (idleAt >= 0 && idleAt <= w.Second) {
      out += log.idle(at(idleAt));
      idleAt = -1;
    }
    out += log.write(w.Text, at(w.Second));
  }
  if (idleAt >= 0) out += log.idle(at(idleAt));
  return out;
}

std::vector<Write> every(std::int64_t from, int count, std::vector<std::string> group) {
  std::vector<Write> out;
  for (int i = 0; i < count; ++i) {
    for (const std::string& line : group) out.push_back({from + i, line + "\n"});
  }
  return out;
}

std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LogLinesTest, KeepsLinesAsTheyCome) {
  const struct {
    const char* Name;
    std::vector<Write> Writes;
    std::string Want;
  } cases[] = {
      {"several lines in one write", {{1, "用户: u\n密码: ******\n"}},
       "2026-12-14 00:00:01 用户: u\n2026-12-14 00:00:01 密码: ******\n"},
      {"a line in pieces gets the time it began", {{1, "响应内容: "}, {2, "dr1003({});"}, {3, "\n"}},
       "2026-12-14 00:00:01 响应内容: dr1003({});\n"},
      {"bytes kept as they are", {{1, std::string("\r\x00\xff\n", 4)}},
       "2026-12-14 00:00:01 " + std::string("\r\x00\xff\n", 4)},
      {"different lines are all kept", every(1, 1, {"a", "b", "c", "a", "d"}),
       "2026-12-14 00:00:01 a\n2026-12-14 00:00:01 b\n2026-12-14 00:00:01 c\n"
       "2026-12-14 00:00:01 a\n2026-12-14 00:00:01 d\n"},
      {"nothing", {{1, ""}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(run(c.Writes), c.Want);
  }
}

TEST(LogLinesTest, FoldsRunsOfTheSameLinesOrGroups) {
  const std::string night = std::string(kNight);
  const struct {
    const char* Name;
    std::vector<Write> Writes;
    std::int64_t IdleAt;
    std::string Want;
  } cases[] = {
      {"a line, then a different one", every(10, 5, {night}) + every(20, 1, {"✅ x"}), -1,
       "2026-12-14 00:00:10 " + night + "\n"
       "2026-12-14 00:00:20 🔁 前面的 1 行又重复了 4 次（2026-12-14 00:00:11 至 2026-12-14 00:00:14）\n"
       "2026-12-14 00:00:20 ✅ x\n"},
      {"an outage's warning and failure, turn after turn",
       every(10, 3, {kOutage, kFailed}) + every(13, 1, {"x"}), -1,
       "2026-12-14 00:00:10 " + std::string(kOutage) + "\n2026-12-14 00:00:10 " + kFailed + "\n"
       "2026-12-14 00:00:13 🔁 前面的 2 行又重复了 2 次（2026-12-14 00:00:11 至 2026-12-14 00:00:12）\n"
       "2026-12-14 00:00:13 x\n"},
      {"a group broken off midway keeps its lines",
       every(10, 2, {"w", "a", "b"}) + every(12, 1, {"w", "a", "c"}), -1,
       "2026-12-14 00:00:10 w\n2026-12-14 00:00:10 a\n2026-12-14 00:00:10 b\n"
       "2026-12-14 00:00:12 🔁 前面的 3 行又重复了 1 次（2026-12-14 00:00:11 至 2026-12-14 00:00:11）\n"
       "2026-12-14 00:00:12 w\n2026-12-14 00:00:12 a\n2026-12-14 00:00:12 c\n"},
      {"one repeat that breaks off is no run", every(10, 1, {"w", "a"}) + every(11, 1, {"w", "b"}),
       -1,
       "2026-12-14 00:00:10 w\n2026-12-14 00:00:10 a\n2026-12-14 00:00:11 w\n"
       "2026-12-14 00:00:11 b\n"},
      {"a quiet minute ends the run", every(10, 3, {"n"}), 13 + kRunQuietEnd,
       "2026-12-14 00:00:10 n\n"
       "2026-12-14 00:01:13 🔁 前面的 1 行又重复了 2 次（2026-12-14 00:00:11 至 2026-12-14 00:00:12）\n"},
      {"not before", every(10, 3, {"n"}), 11 + kRunQuietEnd, "2026-12-14 00:00:10 n\n"},
      {"after a report the line shows again",
       every(10, 2, {"n"}) + every(20, 1, {"x"}) + every(30, 3, {"n"}), -1,
       "2026-12-14 00:00:10 n\n"
       "2026-12-14 00:00:20 🔁 前面的 1 行又重复了 1 次（2026-12-14 00:00:11 至 2026-12-14 00:00:11）\n"
       "2026-12-14 00:00:20 x\n2026-12-14 00:00:30 n\n"},
      {"the same line after a long pause starts a new run",
       every(10, 2, {"n"}) + every(10 + 2 * kRunQuietEnd, 2, {"n"}), -1,
       "2026-12-14 00:00:10 n\n"
       "2026-12-14 00:02:10 🔁 前面的 1 行又重复了 1 次（2026-12-14 00:00:11 至 2026-12-14 00:00:11）\n"
       "2026-12-14 00:02:10 n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(run(c.Writes, c.IdleAt), c.Want);
  }
}

TEST(LogLinesTest, UnstampedForASystemLogThatStampsItself) {
  // A night and an outage as journald or logd get them: the same folds,
  // no time before the lines, the span in the reports.
  LogLines log(LogOptions{.Stamped = false});
  std::string out;
  for (const Write& w : every(10, 4, {kNight}) + every(20, 3, {kOutage, kFailed})) {
    out += log.write(w.Text, at(w.Second));
  }
  out += log.write("部分", at(30));
  out += log.close(at(31));
  EXPECT_EQ(out, std::string(kNight) + "\n"
                     "🔁 前面的 1 行又重复了 3 次（2026-12-14 00:00:11 至 2026-12-14 00:00:13）\n" +
                     kOutage + "\n" + kFailed + "\n" +
                     "🔁 前面的 2 行又重复了 2 次（2026-12-14 00:00:21 至 2026-12-14 00:00:22）\n"
                     "部分");
}

TEST(LogLinesTest, FoldsPastTheMillisecondsOfAFailedConnection) {
  // A portal that does not answer ARP: libcurl's text names the time it
  // waited, a little different every turn.
  const auto failed = [](int ms) {
    return "❌ 登录请求失败: Failed to connect to 10.9.1.3 port 801 after " + std::to_string(ms) +
           " ms: Couldn't connect to server";
  };
  LogLines log(LogOptions{.Stamped = false});
  std::string out;
  const int waited[] = {3049, 3060, 3051, 3049, 3055};
  for (int turn = 0; turn < 5; ++turn) {
    out += log.write(std::string(kOutage) + "\n" + failed(waited[turn]) + "\n", at(turn * 4));
  }
  out += log.write("⚠️ 其他\n", at(30));
  EXPECT_EQ(out, std::string(kOutage) + "\n" + failed(3049) + "\n" +
                     "🔁 前面的 2 行又重复了 4 次（2026-12-14 00:00:04 至 2026-12-14 00:00:16；"
                     "其中的毫秒数从 3049 到 3060）\n⚠️ 其他\n");
  const struct {
    std::string Line, Key;
    long long Number;
  } keys[] = {
      {"x after 3049 ms: y", "x after # ms: y", 3049},
      {"Operation timed out after 30001 milliseconds with 0 bytes received",
       "Operation timed out after # milliseconds with 0 bytes received", 30001},
      {"after 12 seconds", "after 12 seconds", -1},
      {"after  5 ms", "after  5 ms", -1},
      {"t=3 after ms", "t=3 after ms", -1},
      {"after 1 ms after 2 ms", "after # ms after 2 ms", 1},
  };
  for (const auto& k : keys) {
    const FoldKey got = foldKey(k.Line);
    EXPECT_EQ(got.Key, k.Key);
    EXPECT_EQ(got.Number, k.Number);
  }
}

TEST(LogLinesTest, ReportsALongRunHourlyAndEndsIt) {
  LogLines log;
  std::string out;
  for (std::int64_t s = 0; s < 6 * 3600; ++s) out += log.write(std::string(kNight) + "\n", at(s));
  out += log.close(at(6 * 3600 + 5));
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < out.size();) {
    const std::size_t lf = out.find('\n', pos);
    lines.push_back(out.substr(pos, lf - pos));
    pos = lf + 1;
  }
  ASSERT_EQ(lines.size(), 1u + 6);
  EXPECT_EQ(lines[0], "2026-12-14 00:00:00 " + std::string(kNight));
  // An hour after the run began, then every hour, then at its end.
  EXPECT_EQ(lines[1], "2026-12-14 01:00:01 🔁 前面的 1 行又重复了 3601 次"
                      "（2026-12-14 00:00:01 至 2026-12-14 01:00:01），仍在继续");
  EXPECT_EQ(lines[5], "2026-12-14 05:00:01 🔁 前面的 1 行又重复了 3600 次"
                      "（2026-12-14 04:00:02 至 2026-12-14 05:00:01），仍在继续");
  EXPECT_EQ(lines[6], "2026-12-14 06:00:05 🔁 前面的 1 行又重复了 3598 次"
                      "（2026-12-14 05:00:02 至 2026-12-14 05:59:59）");
}

// A log file as a writer leaves it: each text appended after the bytes its
// writer takes back are cut off.
struct Log {
  void add(LogLines& lines, const std::string& text) {
    Text.resize(Text.size() - lines.cutBefore());
    Text += text;
  }
  std::string Text;
};

TEST(LogLinesTest, AServiceStartedAgainAndAgainCountsOn) {
  // No settings yet: the service prints the same three lines and ends, and
  // is started again every 15 seconds.
  const std::string lines = "🚀 banner\n❌ 错误: 请在 'config.txt' 中填写用户名和密码\n💡 hint\n";
  Log log;
  for (int start = 0; start < 100; ++start) {
    LogLines l;
    l.resume(log.Text);
    const std::int64_t t = 10 + 15 * start;
    log.add(l, l.write(lines, at(t)));
    log.add(l, l.close(at(t)));
  }
  EXPECT_EQ(log.Text,
            "2026-12-14 00:00:10 🚀 banner\n"
            "2026-12-14 00:00:10 ❌ 错误: 请在 'config.txt' 中填写用户名和密码\n"
            "2026-12-14 00:00:10 💡 hint\n"
            "2026-12-14 00:24:55 🔁 前面的 3 行又重复了 99 次"
            "（2026-12-14 00:00:25 至 2026-12-14 00:24:55）\n");

  // Something else after it: the count stands, and the new lines follow.
  LogLines l;
  l.resume(log.Text);
  log.add(l, l.write("✅ 配置加载成功！\n", at(2000)));
  EXPECT_TRUE(log.Text.ends_with("（2026-12-14 00:00:25 至 2026-12-14 00:24:55）\n"
                                 "2026-12-14 00:33:20 ✅ 配置加载成功！\n"))
      << log.Text;
  EXPECT_EQ(log.Text.find("🔁"), log.Text.rfind("🔁"));
}

TEST(LogLinesTest, ResumesOnlyFromWhatItCanRead) {
  const struct {
    const char* Name;
    std::string Tail;
  } cases[] = {
      {"empty", ""},
      {"no whole line", "2026-12-14 00:00:10 🚀 banner"},
      {"a report of a run still going on",
       "2026-12-14 00:00:10 a\n2026-12-14 01:00:11 🔁 前面的 1 行又重复了 3601 次"
       "（2026-12-14 00:00:11 至 2026-12-14 01:00:11），仍在继续\n"},
      {"a report of more lines than there are",
       "2026-12-14 00:00:10 a\n2026-12-14 00:00:20 🔁 前面的 2 行又重复了 3 次"
       "（2026-12-14 00:00:11 至 2026-12-14 00:00:13）\n"},
      {"a line without a stamp", "a\n2026-12-14 00:00:20 🔁 x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LogLines l;
    l.resume(c.Tail);
    const std::string out = l.write("b\n", at(30));
    EXPECT_EQ(l.cutBefore(), 0u);
    EXPECT_EQ(out, "2026-12-14 00:00:30 b\n");
  }
}

TEST(LogLinesTest, AWeekFitsTheFilesKept) {
  // Student mode: every weekday night's notices; each day a 30-minute outage
  // in which every login fails. `varied`: every failure reads differently,
  // so nothing of the outage folds.
  for (const bool varied : {false, true}) {
    SCOPED_TRACE(varied ? "varied failures" : "the same failure");
    LogLines lines(kFileOptions);
    Log log;
    for (int day = 0; day < 7; ++day) {
      const std::int64_t midnight = day * 86400LL;
      for (std::int64_t s = 0; day < 5 && s < 6 * 3600; ++s) {
        log.add(lines, lines.write(std::string(kNight) + "\n", at(midnight + s)));
      }
      for (std::int64_t s = 0; s < 1800; ++s) {
        const std::string failed =
            std::string(kFailed) + (varied ? " " + std::to_string(s) : "") + "\n";
        log.add(lines, lines.write(std::string(kOutage) + "\n" + failed, at(midnight + 20 * 3600 + s)));
      }
      log.add(lines, lines.idle(at(midnight + 21 * 3600)));
    }
    EXPECT_LE(log.Text.size(), varied ? kLogFiles * kLogLimit / 8 : kLogLimit / 8) << log.Text.size();
  }
}

// One turn of an outage whose portal answers with a page of `lines` lines,
// the same every time or not.
std::string turn(int lines, int variant) {
  std::string out = std::string(kOutage) + "\n✅ 已发送登录请求（HTTP状态码: 200）\n响应内容: <html>\n";
  for (int i = 0; i < lines; ++i) {
    out += "<p>campus portal " + std::to_string(i) + " " + std::to_string(variant) + "</p>\n";
  }
  return out;
}

TEST(LogLinesTest, HoursOfLongOrChangingAnswersStaySmall) {
  // Six hours of outage, a turn every two seconds (review: a 12-line answer
  // filled the ten files in 5 hours, one that changed every turn in 13).
  constexpr std::int64_t kHours = 6;
  for (const bool changing : {false, true}) {
    SCOPED_TRACE(changing ? "an answer that changes every turn" : "a 12-line answer");
    LogLines lines(kFileOptions);
    Log log;
    for (std::int64_t s = 0; s < kHours * 3600; s += 2) {
      log.add(lines, lines.write(turn(12, changing ? static_cast<int>(s) : 0), at(s)));
    }
    log.add(lines, lines.close(at(kHours * 3600)));
    if (!changing) {
      // Folded as one group of 15 lines, and reported hourly.
      EXPECT_LT(log.Text.size(), 4096u) << log.Text;
      EXPECT_NE(log.Text.find("🔁 前面的 15 行又重复了"), std::string::npos);
      continue;
    }
    // Capped: at most kHourlyCap of lines an hour, and the log says what
    // it left out; a week of this is 168 such hours.
    const std::uint64_t bytes = log.Text.size();
    EXPECT_LE(bytes, kHours * (kHourlyCap + 1024));
    EXPECT_GE(bytes, kHours * (kHourlyCap - 2048));
    EXPECT_LE(168 * bytes / kHours, kLogFiles * kLogLimit);
    EXPECT_NE(log.Text.find("✂️ 这个小时写入日志的内容已达上限（48 KiB），到 01:00 为止的其余行不再写入"),
              std::string::npos);
    const std::size_t left = log.Text.find("2026-12-14 01:00:00 ✂️ 上一个小时最后还有 ");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(log.Text.find("行（", left), std::string::npos);
  }
}

TEST(LogLinesTest, TheCapSaysTrulyWhatItLeavesOut) {
  // A 1 KiB hour (an eighth of it is 128 bytes a line).
  LogLines log(LogOptions{.Stamped = false, .HourlyCap = 1024});
  std::string out;
  // A huge answer is cut to its share, not dropped with all that follows.
  out += log.write(std::string(kOutage) + "\n", at(0));
  out += log.write("响应内容: " + std::string(5000, 'x') + "\n", at(0), true);
  EXPECT_NE(out.find("响应内容: " + std::string(128 - 14, 'x') +
                     "…（这一行太长，后面的 4886 字节没有写入日志）\n"),
            std::string::npos)
      << out;
  // Lines that differ fill the hour; after the first that does not fit,
  // none is written that hour, small ones neither, and the words say so.
  for (int i = 0; i < 40; ++i) out += log.write("line " + std::to_string(i) + " " + std::string(40, 'y') + "\n", at(60 + i));
  out += log.write("small\n", at(200));
  const std::size_t capped = out.find("✂️ 这个小时写入日志的内容已达上限（1 KiB），到 01:00 为止的其余行不再写入，少写了多少记在那时\n");
  ASSERT_NE(capped, std::string::npos) << out;
  EXPECT_EQ(out.find("line", capped), std::string::npos);
  EXPECT_EQ(out.find("small"), std::string::npos);
  // A run folded in the capped stretch: its report would point at lines
  // the log lacks, and is counted with them instead.
  for (int i = 0; i < 5; ++i) out += log.write("same\n", at(300 + i));
  out += log.idle(at(400));
  EXPECT_EQ(out.find("🔁", capped), std::string::npos) << out;
  // The daemon's rare lines go in all the same.
  out += log.write("🔄 网络有变化，改用 认证IP=10.9.2.100 | 认证MAC=02:00:00:00:00:02\n", at(500));
  out += log.write("⚠️ 网络有变化：找不到 Interface 指定的网卡 'eth1'\n", at(501));
  EXPECT_NE(out.find("🔄 网络有变化，改用 认证IP=10.9.2.100", capped), std::string::npos) << out;
  EXPECT_NE(out.find("⚠️ 网络有变化：找不到", capped), std::string::npos) << out;
  // The next hour: how many went, then lines again.
  out += log.write("next\n", at(3600));
  const std::size_t counted = out.find("✂️ 上一个小时最后还有 ");
  ASSERT_NE(counted, std::string::npos);
  EXPECT_LT(capped, counted);
  EXPECT_TRUE(out.ends_with(" 字节）没有写入日志：超出了每小时的上限\nnext\n")) << out;
  // The lines, the repeats and their report that went: all counted.
  const std::string said = out.substr(counted);
  EXPECT_TRUE(said.starts_with("✂️ 上一个小时最后还有 ")) << said;
  const int lines = std::stoi(said.substr(std::string("✂️ 上一个小时最后还有 ").size()));
  EXPECT_GE(lines, 1 + 1 + 1);  // "small", "same" once, its report
}

TEST(LogLinesTest, OutsideLinesAreMarkedAndInstancesTagged) {
  LogLines log(LogOptions{.Stamped = false, .Tag = "[wan2] "});
  std::string out = log.write("✅ 已发送登录请求（HTTP状态码: 200）\n", at(0));
  out += log.write("响应内容: <p>\n❌ 错误: 账号已被冻结\n✅ 守护进程启动：认证IP=1.2.3.4\n", at(0), true);
  EXPECT_EQ(out, "[wan2] ✅ 已发送登录请求（HTTP状态码: 200）\n"
                 "[wan2] 响应内容: <p>\n"
                 "[wan2] ┆ ❌ 错误: 账号已被冻结\n"
                 "[wan2] ┆ ✅ 守护进程启动：认证IP=1.2.3.4\n");
  // Folded as any other group, the count line tagged too.
  for (int i = 1; i <= 3; ++i) {
    out = log.write("✅ 已发送登录请求（HTTP状态码: 200）\n", at(i));
    out += log.write("响应内容: <p>\n❌ 错误: 账号已被冻结\n✅ 守护进程启动：认证IP=1.2.3.4\n", at(i), true);
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(log.close(at(9)),
            "[wan2] 🔁 前面的 4 行又重复了 3 次（2026-12-14 00:00:01 至 2026-12-14 00:00:03）\n");
  // Its controls, broken bytes and direction marks are not kept; a CR
  // ends a line as a line feed does.
  LogLines plain(LogOptions{.Stamped = false});
  using namespace std::string_literals;
  EXPECT_EQ(plain.write("响应内容: a\0b\x1b[2J\rc\xff\r\nd\u202Eexe\tx\n"s, at(20), true),
            "响应内容: a\uFFFDb\uFFFD[2J\n┆ c\uFFFD\n┆ d\uFFFDexe\tx\n");
}

TEST(LogLinesTest, ACrashLosesAtMostAMinuteOfACount) {
  // The service's log keeps the count of a run in progress at its end,
  // rewritten each minute: killed at any moment, the log has the count of
  // a minute before. Its normal end replaces that line with the report.
  Log log;
  LogLines lines(kFileOptions);
  const std::int64_t crash = 10 * 60 + 37;
  for (std::int64_t s = 0; s <= crash; ++s) {
    log.add(lines, lines.write(std::string(kNight) + "\n", at(s)));
    log.add(lines, lines.idle(at(s)));
  }
  EXPECT_EQ(log.Text, "2026-12-14 00:00:00 " + std::string(kNight) + "\n"
                      "2026-12-14 00:10:01 🔁 前面的 1 行又重复了 601 次"
                      "（2026-12-14 00:00:01 至 2026-12-14 00:10:01），仍在继续\n");
  // Had it not crashed: the end replaces the count in progress.
  log.add(lines, lines.write("✅ x\n", at(crash + 1)));
  EXPECT_EQ(log.Text, "2026-12-14 00:00:00 " + std::string(kNight) + "\n"
                      "2026-12-14 00:10:38 🔁 前面的 1 行又重复了 637 次"
                      "（2026-12-14 00:00:01 至 2026-12-14 00:10:37）\n"
                      "2026-12-14 00:10:38 ✅ x\n");
  // After an hourly report, the count in progress starts again from it.
  Log hours;
  LogLines l2(kFileOptions);
  for (std::int64_t s = 0; s <= 3600 + 125; ++s) {
    hours.add(l2, l2.write(std::string(kNight) + "\n", at(s)));
  }
  EXPECT_TRUE(hours.Text.ends_with(
      "2026-12-14 01:00:01 🔁 前面的 1 行又重复了 3601 次（2026-12-14 00:00:01 至 2026-12-14 01:00:01），仍在继续\n"
      "2026-12-14 01:02:01 🔁 前面的 1 行又重复了 120 次（2026-12-14 01:00:02 至 2026-12-14 01:02:01），仍在继续\n"))
      << hours.Text;
}

TEST(LogLinesTest, RotatesOnlyPastTheLimit) {
  const struct {
    std::uint64_t Size, Adding;
    bool Rotate;
  } cases[] = {
      {0, 10, false},          {0, kLogLimit + 1, false},  // an empty log takes any write
      {100, 10, false},        {kLogLimit - 10, 10, false},
      {kLogLimit - 10, 11, true}, {kLogLimit, 1, true},
      {kLogLimit + 5, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + "+" + std::to_string(c.Adding));
    EXPECT_EQ(rotateBefore(c.Size, c.Adding, kLogLimit), c.Rotate);
  }
}

}  // namespace
