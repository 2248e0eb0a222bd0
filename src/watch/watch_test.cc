#include "watch/watch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Sunday is 0, which matches the range 1 to 5 that isQuietWindow takes for weekdays.
enum Day { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

TEST(WatchTest, QuietWindowIsWeekdaysBeforeSix) {
  const struct {
    int Day, Hour;
    bool Want;
  } cases[] = {
      {Mon, 0, true},  {Fri, 5, true},   {Wed, 3, true},  {Mon, 6, false}, {Fri, 6, false},
      {Tue, 23, false}, {Sat, 0, false}, {Sat, 5, false}, {Sun, 3, false}, {Sun, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "day " << c.Day << " hour " << c.Hour);
    EXPECT_EQ(isQuietWindow({c.Day, c.Hour}), c.Want);
  }
}

// Records the effects of turns in order.
struct Recorder {
  LocalTime Time{Mon, 12};
  bool Online = true;
  bool LinkThere = true;
  std::vector<std::string> Steps;

  WatchSteps steps() {
    return WatchSteps{
        .Now = [this] { Steps.push_back("clock"); return Time; },
        .IsNetworkOK = [this] { Steps.push_back("probe"); return Online; },
        .Login = [this] { Steps.push_back("login"); return http::FetchResult{}; },
        .PrintLine = [this](std::string_view s) { Steps.push_back("print " + std::string(s)); },
        .Sleep = [this] { Steps.push_back("sleep"); },
        .BeforeTurn = [this] { Steps.push_back("before"); return LinkThere; },
        .OnQuiet = [this] { Steps.push_back("on quiet"); },
        .OnProbe = [this](bool online) { Steps.push_back(online ? "on online" : "on offline"); },
        .OnLogin = [this](const http::FetchResult&) { Steps.push_back("on login"); },
    };
  }
};

TEST(WatchTest, TurnsDoTheirStepsInOrder) {
  using V = std::vector<std::string>;
  const std::string kOutage = "print ⚠️ 检测到断网，正在重新登录...";
  const std::string kQuiet = "print 🌙 学生模式：当前为禁网时段，暂停重连";
  const struct {
    const char* Name;
    bool Student;
    LocalTime Time;
    bool Online;
    V Want;
    bool LinkThere = true;
  } cases[] = {
      {"online", false, {Mon, 3}, true, V{"before", "probe", "on online", "sleep"}},
      {"offline", false, {Mon, 3}, false,
       V{"before", "probe", "on offline", kOutage, "login", "on login", "sleep"}},
      {"student, quiet window, offline", true, {Tue, 3}, false,
       V{"before", "clock", kQuiet, "on quiet", "sleep"}},
      {"student, Saturday night", true, {Sat, 3}, false,
       V{"before", "clock", "probe", "on offline", kOutage, "login", "on login", "sleep"}},
      {"student, Monday six", true, {Mon, 6}, true,
       V{"before", "clock", "probe", "on online", "sleep"}},
      {"the link is gone: no probe, no login", true, {Tue, 3}, false, V{"before", "sleep"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Recorder r;
    r.Time = c.Time;
    r.Online = c.Online;
    r.LinkThere = c.LinkThere;
    Config cfg;
    cfg.StudentMode = c.Student;
    watchTurn(cfg, r.steps());
    EXPECT_EQ(r.Steps, c.Want);
  }
}

TEST(WatchTest, TurnsNeedNoServiceSteps) {
  // A run from a console leaves them all empty.
  Recorder r;
  WatchSteps steps = r.steps();
  steps.BeforeTurn = nullptr;
  steps.OnQuiet = nullptr;
  steps.OnProbe = nullptr;
  steps.OnLogin = nullptr;
  r.Online = false;
  watchTurn(Config{}, steps);
  EXPECT_EQ(r.Steps, (std::vector<std::string>{"probe", "print ⚠️ 检测到断网，正在重新登录...",
                                               "login", "sleep"}));
}

TEST(WatchTest, QuietWindowEndsAtSixThatDay) {
  // 03:20:05 local is 2:39:55 before the end.
  const std::int64_t now = 1'000'000;
  EXPECT_EQ(quietWindowEnd(now, Stamp{2027, 1, 4, 3, 20, 5}), now + 2 * 3600 + 39 * 60 + 55);
  EXPECT_EQ(quietWindowEnd(now, Stamp{2027, 1, 4, 0, 0, 0}), now + 6 * 3600);
  EXPECT_EQ(quietWindowEnd(now, Stamp{2027, 1, 4, 5, 59, 59}), now + 1);
}

}  // namespace
