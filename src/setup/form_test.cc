/*
 * Checks the settings window's logic without a window: reading config.txt into a form, writing it
 * back, the messages for bad values, and the status area. filled puts an account and a password
 * into the template, and at makes log stamps counted in seconds from 12:00:00. kNow is fixed at
 * 13:00:00 in place of a clock, so a case's offset gives the age of its line. Messages and
 * activity texts are compared whole, so a change of wording or punctuation shows up here.
 */
#include "setup/form.h"

#include <string>

#include <gtest/gtest.h>

#include "config/config_file.h"

namespace {

// The counts 7 and 11 are the lengths of the strings searched for. The leading line break ties the
// match to the start of a line. Should the template lose one of these empty lines, find returns
// npos and replace throws std::out_of_range.
std::string filled(std::string user, std::string password) {
  std::string t(configTemplate());
  t.replace(t.find("\nUser=\n"), 7, "\nUser=" + user + "\n");
  t.replace(t.find("\nPassword=\n"), 11, "\nPassword=" + password + "\n");
  return t;
}

// Some rows append keys below the template's own, which works because the last line of a key
// counts: "Net_Type=TeleCom" at the end wins over the template's empty one.
TEST(FormTest, ShowsWhatConfigTxtHolds) {
  const struct {
    const char* Name;
    std::string Text;
    SettingsForm Want;
  } cases[] = {
      {"the template", std::string(configTemplate()), {"", "", "校园网", false, false, "", ""}},
      {"filled in, a carrier in another case",
       filled("2209150318", "p w") + "Net_Type=TeleCom\nStudent_Mode=1\n",
       {"2209150318", "p w", "电信", true, false, "", ""}},
      {"a carrier the list does not know stays as written",
       filled("u", "p") + "Net_Type=ctcc\n", {"u", "p", "ctcc", false, false, "", ""}},
      {"router mode needs both fields",
       filled("u", "p") + "Router_IP=10.9.88.77\nRouter_MAC=52:7E:19:C0:3B:D6\n",
       {"u", "p", "校园网", false, true, "10.9.88.77", "52:7E:19:C0:3B:D6"}},
      {"one router field: local mode, the field kept",
       filled("u", "p") + "Router_IP=10.9.88.77\n", {"u", "p", "校园网", false, false, "10.9.88.77", ""}},
      {"no file yet", "", {"", "", "校园网", false, false, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(formFromConfigText(c.Text), c.Want);
    EXPECT_EQ(routerFieldsEnabled(c.Want), c.Want.RouterMode);
  }
}

TEST(FormTest, SavesTheSixKeysAndKeepsEveryOtherLine) {
  // User stands here twice, and just the second line may change. The keys without a line must
  // follow at the end in a fixed order.
  const std::string existing = "# mine\nUser=old\nInterface=eth1\nUser=older\n";
  // Local mode with an IP and a MAC still in the form: both have to be written empty. The password
  // has "=", "%" and a blank inside, which are written without escaping.
  const SettingsForm form{"2209150318", "Pw d&=%+密", "联通", true, false, "10.9.88.77", "x"};
  const std::string text = configTextForForm(form, existing);
  EXPECT_EQ(text, "# mine\nUser=old\nInterface=eth1\nUser=2209150318\nPassword=Pw d&=%+密\n"
                  "Net_Type=unicom\nStudent_Mode=1\nRouter_IP=\nRouter_MAC=\n");
  const Result<Config> read = parseConfigText(text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Interface, "eth1");
  // A new file: the template, filled in, byte for byte where the keys are.
  SettingsForm router{"u", "p", "我的运营商", false, true, "10.9.88.77", "52:7E:19:C0:3B:D6"};
  const std::string fresh = configTextForForm(router, "");
  // Student_Mode is not replaced in the expected text, so the template's own line must already
  // hold the "0" that an unset StudentMode writes.
  EXPECT_EQ(fresh, [] {
    std::string t = filled("u", "p");
    t.replace(t.find("Net_Type=\n"), 10, "Net_Type=我的运营商\n");
    t.replace(t.find("\nRouter_IP=\n"), 12, "\nRouter_IP=10.9.88.77\n");
    t.replace(t.find("\nRouter_MAC=\n"), 13, "\nRouter_MAC=52:7E:19:C0:3B:D6\n");
    return t;
  }());
}

TEST(FormTest, ChecksWithTheDaemonsRulesAndTexts) {
  const auto form = [](std::string user, std::string password, std::string carrier,
                       bool router = false, std::string ip = "", std::string mac = "") {
    return SettingsForm{user, password, carrier, false, router, ip, mac};
  };
  // The router error depends on the mode: the same lone IP passes in local mode, because it is
  // then written empty.
  const struct {
    const char* Name;
    SettingsForm Form;
    std::string Error;  // "" when it passes
  } cases[] = {
      {"good", form("u", "p", "校园网"), ""},
      {"a carrier from the list", form("u", "p", "移动"), ""},
      {"a carrier typed in, any case", form("u", "p", "TELECOM"), ""},
      {"no account", form("", "p", "校园网"), "请在 'config.txt' 中填写用户名和密码"},
      {"no password", form("u", "", "校园网"), "请在 'config.txt' 中填写用户名和密码"},
      {"a wrong carrier", form("u", "p", "ctcc"),
       "错误：运营商类型必须为空、telecom、unicom或cmcc（不区分大小写），当前值: ctcc"},
      {"a router IP without a MAC", form("u", "p", "校园网", true, "10.9.88.77", ""),
       "错误：必须同时提供ip和mac参数，两者缺一不可"},
      {"router mode with nothing", form("u", "p", "校园网", true), "错误：必须同时提供ip和mac参数，两者缺一不可"},
      {"router fields left in local mode", form("u", "p", "校园网", false, "10.9.88.77", ""), ""},
      {"a blank at the end of a password", form("u", "p ", "校园网"),
       "错误：密码的开头和结尾不能有空格，中间不能换行"},
      {"a line break in an account", form("u\nx", "p", "校园网"),
       "错误：账号的开头和结尾不能有空格，中间不能换行"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Result<Config> got = checkForm(c.Form, configTemplate());
    EXPECT_EQ(got ? std::string() : got.error().Message, c.Error);
  }
}

// Monday 2026-12-14 12:00:00 plus `s` seconds, in the log's form.
std::string at(int s) {
  // at(3595) gives 12:59:55: no full hour, 59 minutes, 55 seconds. The day does not carry over, so
  // s has to stay below 43200.
  const Stamp t{2026, 12, 14, 12 + s / 3600, s % 3600 / 60, s % 60};
  return stampText(t);
}

// With lines fresh for 90 seconds, at(3510) is the oldest offset that still counts as current.
const Stamp kNow{2026, 12, 14, 13, 0, 0};

TEST(FormTest, TheStatusSaysWhatTheDaemonLastDid) {
  // Three lines; with outage, ok and body they make the 6 that the folded restart case reports.
  // Walking up from the body, the outage line is the first to count, and its time becomes the last
  // repeat's, 12:59:50.
  const std::string start = at(0) + "🚀 banner\n" + at(0) + "用户: 2209150318\n" + at(0) +
                            "✅ 守护进程启动：认证IP=10.9.1.100 | 认证MAC=02:ab:cd:ef:12:34\n";
  const std::string outage = "⚠️ 检测到断网，正在重新登录...\n";
  const std::string ok = "✅ 已发送登录请求（HTTP状态码: 200）\n";
  const std::string body = "响应内容: dr1003({\"result\":1,\"msg\":\"认证成功\",\"uid\":\"2209150318\"});\n";
  // Two rows share a log and differ in the service's state: a login at 12:10:00 means a working
  // connection while the service runs, but is reported plainly once it has stopped. In the quiet
  // window row two reports follow one another; both belong to the single 🌙 line above them, so the
  // group is counted from the upper report.
  const struct {
    const char* Name;
    ServiceState State;
    std::string Log;
    std::string Activity;
  } cases[] = {
      {"nothing yet", ServiceState::Running, "", "日志里还没有记录"},
      {"started, quiet since", ServiceState::Running, start, "外网正常（12:00:00 已启动，之后没有断网）"},
      {"logged in just now", ServiceState::Running,
       start + at(3595) + outage + at(3595) + ok + at(3595) + body,
       "12:59:55 检测到断网，已重新登录：认证服务器回答 HTTP 200：dr1003({\"result\":1,\"msg\":"
       "\"认证成功\",\"uid\":\"******\"});"},
      {"logged in long ago", ServiceState::Running,
       start + at(600) + outage + at(600) + ok + at(600) + body,
       "外网正常（12:10:00 检测到断网，已重新登录：认证服务器回答 HTTP 200：dr1003({\"result\":1,"
       "\"msg\":\"认证成功\",\"uid\":\"******\"});，之后没有断网）"},
      {"failing, folded, the run going on", ServiceState::Running,
       start + at(10) + outage + at(10) + "❌ 登录请求失败: Failed to connect\n" + at(3550) +
           "🔁 前面的 2 行又重复了 3540 次（2026-12-14 12:00:11 至 2026-12-14 12:59:50），仍在继续\n",
       "12:59:50 检测到断网，登录失败：Failed to connect"},
      {"restarted in an outage: the whole start folded as a repeat", ServiceState::Running,
       start + at(10) + outage + at(10) + ok + at(10) + body + at(3590) +
           "🔁 前面的 6 行又重复了 1 次（2026-12-14 12:59:50 至 2026-12-14 12:59:50）\n",
       "12:59:50 检测到断网，已重新登录：认证服务器回答 HTTP 200：dr1003({\"result\":1,\"msg\":"
       "\"认证成功\",\"uid\":\"******\"});"},
      {"the quiet window, an hourly report and one in progress", ServiceState::Running,
       start + at(1) + "🌙 学生模式：当前为禁网时段，暂停重连\n" + at(1800) +
           "🔁 前面的 1 行又重复了 1799 次（2026-12-14 12:00:02 至 2026-12-14 12:30:00），仍在继续\n" +
           at(3590) + "🔁 前面的 1 行又重复了 1790 次（2026-12-14 12:30:01 至 2026-12-14 12:59:50），仍在继续\n",
       "12:59:50 学生模式的禁网时段，暂停登录"},
      {"waiting for settings", ServiceState::Running,
       at(5) + "⏳ 等待设置：请在 'config.txt' 中填写用户名和密码。请在“开始”菜单…\n",
       "12:00:05 等待设置：请在 'config.txt' 中填写用户名和密码"},
      {"no network at the start", ServiceState::Stopped,
       at(0) + "🚀 banner\n" + at(0) + "❌ 获取本机IP失败: connect udp 223.5.5.5:80: unreachable\n",
       "12:00:00 启动失败：获取本机IP失败: connect udp 223.5.5.5:80: unreachable（服务会在 15 秒后再试）"},
      {"stopped after logging in", ServiceState::Stopped,
       start + at(600) + outage + at(600) + ok + at(600) + body,
       "12:10:00 检测到断网，已重新登录：认证服务器回答 HTTP 200：dr1003({\"result\":1,\"msg\":"
       "\"认证成功\",\"uid\":\"******\"});"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const StatusView v = statusView(c.State, c.Log, kNow, {"2209150318", "Secret-1"});
    EXPECT_EQ(v.Activity, c.Activity);
    EXPECT_EQ(v.Log.find("2209150318"), std::string::npos) << v.Log;
  }
  // A running service with a config.txt the daemon refuses waits for it,
  // whatever its log last said (it folds what a restart says again).
  EXPECT_EQ(statusView(ServiceState::Running, start, kNow, {}, "请在 'config.txt' 中填写用户名和密码")
                .Activity,
            "等待设置：请在 'config.txt' 中填写用户名和密码");
  EXPECT_EQ(statusView(ServiceState::NotInstalled, "", kNow, {}).State, "服务：未安装");
  EXPECT_EQ(statusView(ServiceState::Starting, "", kNow, {}).State, "服务：正在启动");
}

TEST(FormTest, TheLogViewShowsTheLastLinesWithoutTheAccount) {
  std::string log = "half a line without its stamp\n";
  for (int i = 0; i < 20; ++i) log += at(i) + "line " + std::to_string(i) + "\n";
  log += at(30) + "用户: 2209150318\n" + at(31) + "响应内容: {\"user\":\"2209150318\",\"pw\":\"Secret-1\"}\n";
  // "220915" is the start of the account and comes first in the list: replaced first, it would
  // leave "0318" on show.
  const StatusView v = statusView(ServiceState::Running, log, kNow, {"220915", "2209150318", "Secret-1"});
  EXPECT_EQ(v.Log.substr(0, 27), "2026-12-14 12:00:10 line 10");
  EXPECT_TRUE(v.Log.ends_with("2026-12-14 12:00:30 用户: ******\r\n"
                              "2026-12-14 12:00:31 响应内容: {\"user\":\"******\",\"pw\":\"******\"}"))
      << v.Log;
}

}  // namespace
