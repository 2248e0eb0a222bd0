/*
 * Checks the quiet window and the order of effects within one turn of the watch. A recorder stands
 * behind the callbacks and notes each call as a string, so a case compares the whole sequence,
 * including steps that must not happen.
 */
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
  std::vector<std::string> Steps;

  // The callbacks hold a pointer to this recorder, so it has to outlive them and must not be
  // moved.
  WatchSteps steps() {
    return WatchSteps{
        .Now = [this] { Steps.push_back("clock"); return Time; },
        .IsNetworkOK = [this] { Steps.push_back("probe"); return Online; },
        .Login = [this] { Steps.push_back("login"); },
        .PrintLine = [this](std::string_view s) { Steps.push_back("print " + std::string(s)); },
        .Sleep = [this] { Steps.push_back("sleep"); },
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
    // "clock" appears in the student cases alone, which proves that the time is not read
    // otherwise.
    V Want;
  } cases[] = {
      {"online", false, {Mon, 3}, true, V{"probe", "sleep"}},
      {"offline", false, {Mon, 3}, false, V{"probe", kOutage, "login", "sleep"}},
      {"student, quiet window, offline", true, {Tue, 3}, false, V{"clock", kQuiet, "sleep"}},
      {"student, Saturday night", true, {Sat, 3}, false,
       V{"clock", "probe", kOutage, "login", "sleep"}},
      {"student, Monday six", true, {Mon, 6}, true, V{"clock", "probe", "sleep"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new recorder for each case, so no steps carry over.
    Recorder r;
    r.Time = c.Time;
    r.Online = c.Online;
    Config cfg;
    cfg.StudentMode = c.Student;
    watchTurn(cfg, r.steps());
    EXPECT_EQ(r.Steps, c.Want);
  }
}

}  // namespace
