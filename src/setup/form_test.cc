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

TEST(FormTest, TheLogBoxShowsTheLogSafely) {
  using namespace std::string_literals;
  const std::vector<std::string> secrets{"2209150318", "Pa$$w0rd!"};
  const struct {
    const char* Name;
    std::string Tail;
    bool Cut;
    std::string Box;
  } cases[] = {
      {"NUL, other controls and invalid UTF-8",
       at(0) + "响应内容: ok\0hidden\x01\xff\xfe end\n"s + at(1) + "next\n", false,
       at(0) + "响应内容: ok\uFFFDhidden\uFFFD\uFFFD\uFFFD end\r\n" + at(1) + "next"},
      {"a CR as a line break, U+202E made harmless", at(0) + "a\rb\r\nc \u202Etxt.exe\n", false,
       at(0) + "a\r\nb\r\nc \uFFFDtxt.exe"},
      {"the line the tail began inside of", "f a line\n" + at(0) + "whole\n", true, at(0) + "whole"},
      {"one line longer than the tail: its end", std::string(5000, 'y') + "\xe5\xaf\x86" "end", true,
       "…" + std::string(2042, 'y') + "密end"},
      // As typed, and as an older version logged an answer that echoed
      // the request.
      {"the account and the password", at(0) + "用户: 2209150318\n" + at(1) +
       "响应内容: {\"pw\":\"Pa$$w0rd!\"}\n" + at(2) +
       "响应内容: user_account=2209150318&user_password=Pa%24%24w0rd%21\n", false,
       at(0) + "用户: ******\r\n" + at(1) + "响应内容: {\"pw\":\"******\"}\r\n" + at(2) +
       "响应内容: user_account=******&user_password=******"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(logBoxText(c.Tail, c.Cut, secrets), c.Box);
  }
  std::string many;
  for (int i = 0; i < 20; ++i) many += at(i) + "line " + std::to_string(i) + "\n";
  const std::string box = logBoxText(many, false, {});
  // The last twelve lines.
  EXPECT_TRUE(box.starts_with(at(8) + "line 8\r\n")) << box;
  EXPECT_TRUE(box.ends_with(at(19) + "line 19")) << box;
}

TEST(FormTest, TheStatusAreaSaysWhatTheDaemonSays) {
  const Face refused{Look::Refused, "仍然断网：登录没有成功",
                     "仍然断网：登录没有成功（…回答 HTTP 200：{\"user\":\"2209150318\"}）", "看看认证服务器的回答"};
  const StatusView v = statusView(ServiceState::Running, refused, "", false, {"2209150318"});
  EXPECT_EQ(v.State, "服务：运行中");
  EXPECT_EQ(v.Activity, "仍然断网：登录没有成功（…回答 HTTP 200：{\"user\":\"******\"}）\r\n看看认证服务器的回答");
  EXPECT_EQ(statusView(ServiceState::NotInstalled, Face{}, "", false, {}).State, "服务：未安装");
}

TEST(FormTest, TheSaveMessageStaysUntilTheDaemonSaysSomethingNewer) {
  DaemonStatus s;
  s.Since = 100;
  EXPECT_EQ(saveNote("08:00:00 已保存", 101, s), "08:00:00 已保存");
  EXPECT_EQ(saveNote("08:00:00 已保存", 101, std::nullopt), "08:00:00 已保存");
  s.Since = 101;
  EXPECT_EQ(saveNote("08:00:00 已保存", 101, s), "");
}

TEST(FormTest, AMacIsWrittenWithColons) {
  const struct {
    const char* Typed;
    const char* Written;
  } cases[] = {
      {"AA-BB-CC-11-22-33", "AA:BB:CC:11:22:33"}, {"aabb.cc11.2233", "aa:bb:cc:11:22:33"},
      {"AABBCC112233", "AA:BB:CC:11:22:33"},      {" aa:bb:cc:11:22:33 ", "aa:bb:cc:11:22:33"},
      {"AA-BB-CC-11-22", "AA-BB-CC-11-22"},       {"not a mac", "not a mac"},
      {"AA-BB-CC-11-22-3G", "AA-BB-CC-11-22-3G"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(macForConfig(c.Typed), c.Written) << c.Typed;
  SettingsForm form;
  form.User = "u";
  form.Password = "p";
  form.RouterMode = true;
  form.RouterIP = "10.9.88.77";
  form.RouterMAC = "AA-BB-CC-11-22-33";
  EXPECT_NE(configTextForForm(form, configTemplate()).find("\nRouter_MAC=AA:BB:CC:11:22:33\n"),
            std::string::npos);
}

}  // namespace
