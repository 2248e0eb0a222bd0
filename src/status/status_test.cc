#include "status/status.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_clock.h"

namespace {


http::FetchResult answered(int status, std::string body) {
  http::FetchResult r;
  r.Outcome = http::Stage::Answered;
  r.Status = status;
  r.Body = std::move(body);
  return r;
}

http::FetchResult failed(std::string error, http::ErrorKind kind) {
  http::FetchResult r;
  r.Outcome = http::Stage::RequestFailed;
  r.Error = std::move(error);
  r.Kind = kind;
  return r;
}

constexpr const char* kPassword = "Pa$$w0rd!";
constexpr const char* kUser = "2209150318";

// A portal's behaviour over turns, and what every face shows of it.
struct Turn {
  bool Online;
  std::optional<http::FetchResult> Login;  // the turn's login, when offline
};

TEST(StatusTest, PortalBehavioursGiveTheTrueState) {
  const std::string big(1 << 20, 'x');
  const std::string longLine = std::string(17 * 1024, 'y');
  const struct {
    const char* Name;
    std::vector<Turn> Turns;
    std::string Title;  // after the last turn
    std::string Text;
    std::string Public;  // what every local user may read: no answer, no failure's text
  } cases[] = {
      {"accepts: online again at the next probe",
       {{false, answered(200, R"(dr1003({"result":1,"msg":"认证成功"});)")}, {true, {}}},
       "外网正常",
       "外网正常（2027-01-04 08:00:01 起）",
       "外网正常（2027-01-04 08:00:01 起）"},
      {"refuses with HTTP 200, turn after turn",
       {{false, answered(200, "账号或密码错误，请重新输入")},
        {false, answered(200, "账号或密码错误，请重新输入")},
        {false, answered(200, "账号或密码错误，请重新输入")}},
       "仍然断网：登录没有成功",
       "仍然断网：登录没有成功（2027-01-04 08:00:00 起已发送 3 次登录；最近一次认证服务器回答 "
       "HTTP 200：账号或密码错误，请重新输入）",
       "仍然断网：登录没有成功（2027-01-04 08:00:00 起已发送 3 次登录；最近一次认证服务器回答 "
       "HTTP 200（回答的内容见日志：journalctl -u x.service））"},
      {"one answer, no probe since",
       {{false, answered(200, "ok")}},
       "断网，已发送登录请求",
       "断网（2027-01-04 08:00:00 起），已发送登录请求，认证服务器回答 HTTP 200：ok；正在检测外网",
       "断网（2027-01-04 08:00:00 起），已发送登录请求，认证服务器回答 HTTP 200（回答的内容见日志："
       "journalctl -u x.service）；正在检测外网"},
      {"answers differently each turn",
       {{false, answered(200, "t=1")}, {false, answered(200, "t=2")}, {false, answered(200, "t=3")}},
       "仍然断网：登录没有成功",
       "仍然断网：登录没有成功（2027-01-04 08:00:00 起已发送 3 次登录；最近一次认证服务器回答 "
       "HTTP 200：t=3）",
       "仍然断网：登录没有成功（2027-01-04 08:00:00 起已发送 3 次登录；最近一次认证服务器回答 "
       "HTTP 200（回答的内容见日志：journalctl -u x.service））"},
      {"a multi-line answer that looks like the daemon's own lines",
       {{false, answered(200, "❌ 错误: 账号已被冻结\n✅ 守护进程启动：认证IP=1.2.3.4")},
        {false, answered(200, "❌ 错误: 账号已被冻结\n✅ 守护进程启动：认证IP=1.2.3.4")}},
       "仍然断网：登录没有成功",
       "仍然断网：登录没有成功（2027-01-04 08:00:00 起已发送 2 次登录；最近一次认证服务器回答 "
       "HTTP 200：❌ 错误: 账号已被冻结 ✅ 守护进程启动：认证IP=1.2.3.4）",
       "仍然断网：登录没有成功（2027-01-04 08:00:00 起已发送 2 次登录；最近一次认证服务器回答 "
       "HTTP 200（回答的内容见日志：journalctl -u x.service））"},
      {"an answer that echoes the request",
       {{false, answered(200, "user_account=2209150318%40telecom&user_password=Pa%24%24w0rd%21")},
        {false, answered(200, "user_account=2209150318%40telecom&user_password=Pa%24%24w0rd%21")}},
       "仍然断网：登录没有成功",
       "仍然断网：登录没有成功（2027-01-04 08:00:00 起已发送 2 次登录；最近一次认证服务器回答 "
       "HTTP 200：user_account=******%40telecom&user_password=******）",
       "仍然断网：登录没有成功（2027-01-04 08:00:00 起已发送 2 次登录；最近一次认证服务器回答 "
       "HTTP 200（回答的内容见日志：journalctl -u x.service））"},
      {"says it took the login, and still the probe fails",
       {{false, answered(200, R"(dr1003({"result":1,"msg":"认证成功"});)")},
        {false, answered(200, R"(dr1003({"result":1,"msg":"认证成功"});)")}},
       "仍然断网：认证服务器说已经登录",
       "仍然断网：认证服务器说已经登录，外网却不通（2027-01-04 08:00:00 起已发送 2 次登录；最近一次"
       "认证服务器回答 HTTP 200：dr1003({\"result\":1,\"msg\":\"认证成功\"});）",
       "仍然断网：认证服务器说已经登录，外网却不通（2027-01-04 08:00:00 起已发送 2 次登录；最近一次"
       "认证服务器回答 HTTP 200（回答的内容见日志：journalctl -u x.service））"},
      {"unreachable portal",
       {{false, failed("Failed to connect to 10.9.1.3 port 801 after 3049 ms: No route to host",
                       http::ErrorKind::CannotConnect)},
        {false, failed("Failed to connect to 10.9.1.3 port 801 after 3051 ms: No route to host",
                       http::ErrorKind::CannotConnect)}},
       "断网，登录请求没有送到",
       "断网（2027-01-04 08:00:00 起），已发送 2 次登录，最近一次没有送到认证服务器："
       "连不上认证服务器：这台机器可能不在校园网里，或者网线、Wi-Fi 还没有连上"
       "（Failed to connect to 10.9.1.3 port 801 after 3051 ms: No route to host）",
       "断网（2027-01-04 08:00:00 起），已发送 2 次登录，最近一次没有送到认证服务器："
       "连不上认证服务器：这台机器可能不在校园网里，或者网线、Wi-Fi 还没有连上"
       "（原因见日志：journalctl -u x.service）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StatusTracker t(Redactor({kUser, kPassword}));
    t.started("10.9.1.100", "02:ab:cd:ef:12:34", kT0);
    std::int64_t now = kT0;
    for (const Turn& turn : c.Turns) {
      t.probed(turn.Online, now);
      if (turn.Login) t.loginDone(*turn.Login, now);
      ++now;
    }
    EXPECT_EQ(statusTitle(t.status()), c.Title);
    EXPECT_EQ(statusText(t.status(), local), c.Text);
    EXPECT_EQ(publicStatusText(t.status(), local, "journalctl -u x.service"), c.Public);
  }
}

TEST(StatusTest, AnAnswerReadsAsWhatItSays) {
  const struct {
    std::string Answer;
    AnswerReading Want;
  } cases[] = {
      {R"(dr1003({"result":0,"msg":"账号或密码错误","ret_code":1});)", AnswerReading::Refusal},
      {R"(dr1003({"result":0,"msg":"账号已欠费停机"});)", AnswerReading::Refusal},
      {"Authentication failed: invalid user", AnswerReading::Refusal},
      {R"(dr1003({"result":1,"msg":"认证成功"});)", AnswerReading::LoggedIn},
      {R"(dr1003({"result":0,"msg":"IP: 10.9.1.100 已经在线！","ret_code":2});)",
       AnswerReading::LoggedIn},
      {"<html>portal</html>", AnswerReading::Unknown},
      {"", AnswerReading::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    EXPECT_EQ(answerReading(c.Answer), c.Want);
  }
}

TEST(StatusTest, SystemdGetsTheTextAsItIs) {
  // systemd takes a datagram's backslashes for escapes, and drops one that
  // ends in a backslash.
  const struct {
    std::string Text, Want;
  } cases[] = {
      {"外网正常", "STATUS=外网正常"},
      {R"(a\b\u0041)", R"(STATUS=a\\b\\u0041)"},
      {R"(设置有误：…当前值: telecom\)", R"(STATUS=设置有误：…当前值: telecom\\)"},
      {"x\nREADY=1", "STATUS=x READY=1"},
      {R"("quoted" 'too')", R"(STATUS="quoted" 'too')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(systemdStatus(c.Text), c.Want);
  }
}

TEST(StatusTest, OutsideTextIsBoundedAndHarmless) {
  const struct {
    const char* Name;
    std::string Body;
  } cases[] = {
      {"1 MiB", std::string(1 << 20, 'x')},
      {"one line over 16 KiB", std::string(17 * 1024, 'y') + "\n"},
      {"NUL", std::string("ok\0hidden\nnext", 14)},
      {"invalid UTF-8", "ok\xFF\xFE\xC3"},
      {"U+202E", "ok\u202Etxt.exe"},
      {"the password in every form",
       "Pa$$w0rd! Pa%24%24w0rd%21 Pa%24%24w0rd%21 \"Pa$$w0rd!\" &lt;Pa$$w0rd!&gt; 2209150318"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StatusTracker t(Redactor({kUser, kPassword}));
    t.probed(false, kT0);
    t.loginDone(answered(200, c.Body), kT0);
    t.probed(false, kT0 + 1);
    const DaemonStatus& s = t.status();
    EXPECT_LE(s.Answer.size(), kAnswerBytes);
    // Whatever the answer, every local user's face shows none of it.
    EXPECT_EQ(publicStatusText(s, local, "journalctl"),
              "仍然断网：登录没有成功（2027-01-04 08:00:00 起已发送 1 次登录；最近一次认证服务器回答 "
              "HTTP 200（回答的内容见日志：journalctl））");
    for (const std::string& shown : {s.Answer, statusText(s, local), statusFileText(s, local),
                                     publicStatusText(s, local, "journalctl")}) {
      EXPECT_EQ(shown.find('\0'), std::string::npos);
      EXPECT_EQ(shown.find("\u202E"), std::string::npos);
      EXPECT_EQ(shown.find(kPassword), std::string::npos);
      EXPECT_EQ(shown.find("Pa%24"), std::string::npos);
      EXPECT_EQ(shown.find(kUser), std::string::npos);
    }
    // Every value of the file is one line.
    std::size_t lines = 0;
    for (const char ch : statusFileText(s, local)) lines += ch == '\n';
    EXPECT_EQ(lines, 19u);
  }
}

TEST(StatusTest, OnlyChangesAreReported) {
  StatusTracker t;
  EXPECT_TRUE(t.started("10.9.1.100", "02:00:00:00:00:01", kT0));
  EXPECT_TRUE(t.probed(true, kT0));
  // Quiet turns: online again and again, the quiet window again and again.
  EXPECT_FALSE(t.probed(true, kT0 + 1));
  EXPECT_FALSE(t.probed(true, kT0 + 2));
  EXPECT_EQ(t.status().Since, kT0);
  int asked = 0;
  const auto until = [&] { ++asked; return kT0 + 100; };
  EXPECT_TRUE(t.quiet(kT0 + 3, until));
  EXPECT_FALSE(t.quiet(kT0 + 4, until));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(statusText(t.status(), local), "学生模式：禁网时段，暂停登录，到 2027-01-04 08:01:40 为止");
  // An outage: the probe, then each login, change it.
  EXPECT_TRUE(t.probed(false, kT0 + 5));
  EXPECT_EQ(statusTitle(t.status()), "断网，正在登录");
  EXPECT_TRUE(t.loginDone(answered(200, "a"), kT0 + 5));
  EXPECT_TRUE(t.probed(false, kT0 + 6));
  EXPECT_TRUE(t.loginDone(answered(200, "a"), kT0 + 6));
  EXPECT_FALSE(t.probed(false, kT0 + 7));
  EXPECT_EQ(t.status().Logins, 2u);
  // Back online: the outage's account starts afresh next time.
  EXPECT_TRUE(t.probed(true, kT0 + 8));
  EXPECT_TRUE(t.probed(false, kT0 + 9));
  EXPECT_EQ(t.status().Logins, 0u);
  EXPECT_EQ(t.status().Since, kT0 + 9);
}

TEST(StatusTest, StartUpStatesSayWhatToDo) {
  const struct {
    const char* Name;
    std::function<void(StatusTracker&)> Event;
    std::string Title, Text;
  } cases[] = {
      {"waiting",
       [](StatusTracker& t) { t.waiting("请在 'config.txt' 中填写用户名和密码", kT0); },
       "等待设置", "等待设置：请在 'config.txt' 中填写用户名和密码"},
      {"refused",
       [](StatusTracker& t) {
         t.refused("错误：运营商类型必须为空、telecom、unicom或cmcc（不区分大小写），当前值: ctcc",
                   kT0);
       },
       "设置有误", "设置有误：错误：运营商类型必须为空、telecom、unicom或cmcc（不区分大小写），当前值: ctcc"},
      {"no network yet",
       [](StatusTracker& t) {
         t.fault("获取本机IP失败: connect udp 223.5.5.5:80: Network is unreachable", kT0);
       },
       "启动失败",
       "启动失败：获取本机IP失败: connect udp 223.5.5.5:80: Network is unreachable。"
       "还没有联网：连上网络后会自动再试"},
      {"the adapter is missing",
       [](StatusTracker& t) { t.fault("找不到 Interface 指定的网卡 'eth9'", kT0); }, "启动失败",
       "启动失败：找不到 Interface 指定的网卡 'eth9'。插上这块网卡，或者改正 config.txt 里的 "
       "Interface=（网卡的名字或 MAC）；之后会自动再试"},
      {"the adapter is down",
       [](StatusTracker& t) { t.fault("Interface 指定的网卡 'eth1' 没有启用或没有连接", kT0); },
       "启动失败",
       "启动失败：Interface 指定的网卡 'eth1' 没有启用或没有连接。接上网线或连上 Wi-Fi，之后会自动再试"},
      {"an unknown fault has no advice",
       [](StatusTracker& t) { t.fault("获取网卡列表失败: netlink socket: Permission denied", kT0); },
       "启动失败", "启动失败：获取网卡列表失败: netlink socket: Permission denied"},
      {"a binding the kernel refuses: no waiting mends it",
       [](StatusTracker& t) {
         t.fault("无法让请求从网卡 'eth1' 发出（SO_BINDTODEVICE eth1: Operation not permitted）："
                 "需要 Linux 5.7 或更新的内核，或者 CAP_NET_RAW 权限", kT0);
       },
       "启动失败",
       "启动失败：无法让请求从网卡 'eth1' 发出（SO_BINDTODEVICE eth1: Operation not permitted）："
       "需要 Linux 5.7 或更新的内核，或者 CAP_NET_RAW 权限。等待解决不了：请升级内核，或者给服务 "
       "CAP_NET_RAW 权限，然后重新启动服务；也可以去掉 config.txt 里的 Interface=，改好后会自动重新开始"},
      {"a service waits for its adapter",
       [](StatusTracker& t) { t.paused("找不到 Interface 指定的网卡 'eth9'", kT0); }, "等待网络",
       "等待网络（2027-01-04 08:00:00 起）：找不到 Interface 指定的网卡 'eth9'。插上这块网卡，或者"
       "改正 config.txt 里的 Interface=（网卡的名字或 MAC）；之后会自动再试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StatusTracker t;
    c.Event(t);
    EXPECT_EQ(statusTitle(t.status()), c.Title);
    EXPECT_EQ(statusText(t.status(), local), c.Text);
    EXPECT_FALSE(healthy(t.status(), kT0));
  }
}

TEST(StatusTest, OnlyWhatTimeMendsIsWaitedFor) {
  const struct {
    std::string Fault;
    FaultCause Cause;
    bool Waits;
  } cases[] = {
      {"获取本机IP失败: connect udp 223.5.5.5:80: Network is unreachable", FaultCause::NoNetwork, true},
      {"获取本机MAC失败: no active network interface with MAC found", FaultCause::NoNetwork, true},
      {"找不到 Interface 指定的网卡 'eth9'", FaultCause::AdapterMissing, true},
      {"Interface 指定的网卡 'eth1' 没有启用或没有连接", FaultCause::AdapterDown, true},
      {"Interface 指定的网卡 'eth1' 没有 IPv4 地址", FaultCause::AdapterNoIPv4, true},
      {"Interface 指定的网卡 'lo' 是回环网卡（只通本机），不能用来登录", FaultCause::AdapterLoopback, false},
      {"无法让请求从网卡 'eth1' 发出（SO_BINDTODEVICE eth1: Operation not permitted）",
       FaultCause::BindRefused, false},
      {"获取网卡列表失败: netlink socket: Permission denied", FaultCause::Other, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fault);
    EXPECT_EQ(faultCause(c.Fault), c.Cause);
    EXPECT_EQ(waitingMends(c.Cause), c.Waits);
  }
}

TEST(StatusTest, AdviceNamesTheSettingsWhereTheyAreChanged) {
  const struct {
    FaultCause Cause;
    SettingsPlace Place;
    std::string Want;  // a part of the advice
  } cases[] = {
      {FaultCause::AdapterMissing, SettingsPlace::ConfigFile, "config.txt 里的 Interface="},
      {FaultCause::AdapterMissing, SettingsPlace::Environment, "TIDEWELL_INTERFACE"},
      {FaultCause::AdapterMissing, SettingsPlace::Router, "LuCI“设置”里的“网络”，uci 的 interface"},
      {FaultCause::AdapterLoopback, SettingsPlace::Router, "选的是本机回环"},
      {FaultCause::BindRefused, SettingsPlace::Environment, "--cap-add NET_RAW"},
      {FaultCause::BindRefused, SettingsPlace::Router, "固件"},
  };
  for (const auto& c : cases) {
    const std::string advice = startAdvice(c.Cause, c.Place);
    SCOPED_TRACE(advice);
    EXPECT_NE(advice.find(c.Want), std::string::npos);
    // A router user never edits config.txt, nor a container's one set by variables.
    if (c.Place != SettingsPlace::ConfigFile) {
      EXPECT_EQ(advice.find("config.txt"), std::string::npos);
    }
  }
  StatusTracker router({}, SettingsPlace::Router);
  router.fault("找不到 Interface 指定的网卡 'eth1'", kT0);
  EXPECT_EQ(statusText(router.status(), local),
            "启动失败：找不到 Interface 指定的网卡 'eth1'。这个登录的“网络”（LuCI“设置”里的“网络”，"
            "uci 的 interface）的网卡不在了：它回来后会自动再启动");
}

TEST(StatusTest, AChangedAddressIsSaid) {
  StatusTracker t;
  t.started("10.9.1.100", "02:00:00:00:00:01", kT0);
  t.probed(true, kT0);
  EXPECT_FALSE(t.addressChanged("10.9.1.100", "02:00:00:00:00:01", kT0 + 1));
  EXPECT_TRUE(t.addressChanged("10.9.2.100", "02:00:00:00:00:02", kT0 + 2));
  EXPECT_EQ(statusText(t.status(), local),
            "外网正常（2027-01-04 08:00:00 起；网络有变化，2027-01-04 08:00:02 起改用 "
            "认证IP=10.9.2.100 | 认证MAC=02:00:00:00:00:02）");
  // What matters comes first: the portal's answer before the note.
  t.probed(false, kT0 + 10);
  t.loginDone(answered(200, "账号或密码错误"), kT0 + 10);
  t.probed(false, kT0 + 11);
  EXPECT_EQ(statusText(t.status(), local),
            "仍然断网：登录没有成功（2027-01-04 08:00:10 起已发送 1 次登录；最近一次认证服务器回答 "
            "HTTP 200：账号或密码错误；网络有变化，2027-01-04 08:00:02 起改用 "
            "认证IP=10.9.2.100 | 认证MAC=02:00:00:00:00:02）");
  // A while after, it is no longer news.
  t.probed(true, kT0 + 700);
  EXPECT_EQ(statusText(t.status(), local), "外网正常（2027-01-04 08:11:40 起）");
}

TEST(StatusTest, HealthFollowsTheOutagesLength) {
  StatusTracker t;
  t.started("ip", "mac", kT0);
  EXPECT_TRUE(healthy(t.status(), kT0 + 1000));
  t.quiet(kT0, [] { return kT0 + 3600; });
  EXPECT_TRUE(healthy(t.status(), kT0 + 1000));
  t.probed(false, kT0);
  EXPECT_TRUE(healthy(t.status(), kT0 + kUnhealthyAfter - 1));
  EXPECT_FALSE(healthy(t.status(), kT0 + kUnhealthyAfter));
  t.probed(true, kT0 + 100);
  EXPECT_TRUE(healthy(t.status(), kT0 + 1000));
}

TEST(StatusTest, AContainerIsHealthyWhileItsDaemonIsWellAndAlive) {
  StatusTracker online;
  online.probed(true, kT0);
  StatusTracker refused(Redactor({kPassword}));
  refused.probed(false, kT0);
  refused.loginDone(answered(200, std::string("账号或密码错误 ") + kPassword), kT0);
  refused.probed(false, kT0 + 1);
  const struct {
    const char* Name;
    std::optional<DaemonStatus> Status;
    std::int64_t Touched, Now;
    bool Healthy;
    std::string Text;
  } cases[] = {
      {"no status yet", std::nullopt, 0, kT0, false, "还没有状态：守护程序还没有开始工作"},
      {"online and alive", online.status(), kT0 + 50, kT0 + 100, true, "外网正常（2027-01-04 08:00:00 起）"},
      {"online, but silent past the limit", online.status(), kT0 + 39, kT0 + 100, false,
       "没有响应：守护程序从 2027-01-04 08:00:39 起没有动静（超过 60 秒），可能卡住了；"
       "最后的状态：外网正常（2027-01-04 08:00:00 起）"},
      {"refused for a minute: no answer shown", refused.status(), kT0 + 60, kT0 + 61, false,
       "仍然断网：登录没有成功（2027-01-04 08:00:00 起已发送 1 次登录；最近一次认证服务器回答 "
       "HTTP 200（回答的内容见日志：docker logs 或 podman logs））"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Health h = containerHealth(c.Status, c.Touched, c.Now, local);
    EXPECT_EQ(h.Healthy, c.Healthy);
    EXPECT_EQ(h.Text, c.Text);
  }
}

TEST(StatusTest, TheFileReadsBack) {
  StatusTracker t(Redactor({kPassword}));
  t.started("10.9.1.100", "02:ab", kT0);
  t.probed(false, kT0 + 1);
  t.loginDone(answered(302, "moved=a=b"), kT0 + 1);
  t.probed(false, kT0 + 2);
  t.addressChanged("10.9.2.100", "02:cd", kT0 + 3);
  const std::string text = statusFileText(t.status(), local);
  EXPECT_EQ(statusFileValue(text, "kind"), "offline");
  EXPECT_EQ(statusFileValue(text, "title"), "仍然断网：登录没有成功");
  EXPECT_EQ(statusFileValue(text, "answer"), "moved=a=b");
  EXPECT_EQ(statusFileValue(text, "nothing"), "");
  const std::optional<DaemonStatus> back = parseStatusFile(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, t.status());
  // A pause keeps the pair, and its cause reads back.
  t.paused("Interface 指定的网卡 'eth1' 没有启用或没有连接", kT0 + 4);
  const std::string paused = statusFileText(t.status(), local);
  EXPECT_EQ(statusFileValue(paused, "cause"), "adapter_down");
  EXPECT_EQ(statusFileValue(paused, "ip"), "10.9.2.100");
  EXPECT_EQ(parseStatusFile(paused), t.status());
  for (const std::string bad : {"", "version=2\nkind=online\n", "kind=online\n",
                                "version=1\nkind=sleeping\n"}) {
    EXPECT_FALSE(parseStatusFile(bad).has_value()) << bad;
  }
}

}  // namespace
