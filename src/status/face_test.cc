#include "status/face.h"

#include <string>

#include <gtest/gtest.h>

#include "fake_clock.h"

namespace {


http::FetchResult answered(std::string body) {
  http::FetchResult r;
  r.Outcome = http::Stage::Answered;
  r.Status = 200;
  r.Body = std::move(body);
  return r;
}

TEST(FaceTest, EachStateHasItsLook) {
  StatusTracker t(Redactor({"2209150318", "Pw d&=%+密"}));
  const auto face = [&] { return faceOf(ServiceState::Running, t.status(), local); };
  t.started("10.9.1.100", "02:ab:cd:ef:12:34", kT0);
  EXPECT_EQ(face().Shape, Look::Offline);
  t.probed(true, kT0 + 1);
  EXPECT_EQ(face(), (Face{Look::Online, "外网正常", "外网正常（2027-01-04 08:00:01 起）", ""}));
  t.probed(false, kT0 + 2);
  EXPECT_EQ(face().Shape, Look::Offline);
  // Answered, and the next probe still fails: refused, with the answer.
  t.loginDone(answered("账号或密码错误，用户 2209150318"), kT0 + 2);
  EXPECT_EQ(face().Shape, Look::Offline);
  t.probed(false, kT0 + 3);
  const Face refused = face();
  EXPECT_EQ(refused.Shape, Look::Refused);
  EXPECT_EQ(refused.Title, "仍然断网：登录没有成功");
  EXPECT_NE(refused.Text.find("账号或密码错误，用户 ******"), std::string::npos) << refused.Text;
  EXPECT_NE(refused.Advice.find("“设置”"), std::string::npos);
  // Turn after turn the same: still refused.
  t.loginDone(answered("账号或密码错误，用户 2209150318"), kT0 + 4);
  EXPECT_EQ(face().Shape, Look::Refused);
  t.quiet(kT0 + 5, [] { return kT0 + 3600; });
  EXPECT_EQ(face().Shape, Look::Quiet);
  t.waiting("请在 'config.txt' 中填写用户名和密码", kT0 + 6);
  EXPECT_EQ(face().Shape, Look::Settings);
  // In the window's terms: the settings window is where they are filled in.
  EXPECT_EQ(face().Text, "等待设置：账号和密码还没有填写");
  t.refused("错误：运营商类型必须为telecom, unicom, cmcc（不区分大小写），当前值: ctcc", kT0 + 7);
  EXPECT_EQ(face().Shape, Look::Settings);
  t.fault("获取本机IP失败: system error 10051", kT0 + 8);
  EXPECT_EQ(face().Shape, Look::Fault);
  EXPECT_NE(face().Text.find("还没有联网"), std::string::npos) << face().Text;
}

TEST(FaceTest, WithoutARunningServiceItsStatusCountsForNothing) {
  DaemonStatus online;
  online.Kind = StatusKind::Online;
  online.Since = kT0;
  const struct {
    ServiceState Service;
    Look Shape;
    const char* Title;
  } cases[] = {
      {ServiceState::Stopped, Look::Stopped, "服务已停止"},
      {ServiceState::NotInstalled, Look::Stopped, "服务没有安装"},
      {ServiceState::Stopping, Look::Stopped, "服务正在停止"},
      {ServiceState::Unknown, Look::Stopped, "无法查询服务"},
  };
  for (const auto& c : cases) {
    const Face f = faceOf(c.Service, online, local);
    EXPECT_EQ(f.Shape, c.Shape);
    EXPECT_EQ(f.Title, c.Title);
  }
  EXPECT_EQ(faceOf(ServiceState::Running, std::nullopt, local).Title, "服务正在启动");
  EXPECT_EQ(faceOf(ServiceState::Running, online, local).Shape, Look::Online);
  EXPECT_EQ(serviceStateOf(4), ServiceState::Running);
  EXPECT_EQ(serviceStateOf(0), ServiceState::NotInstalled);
  EXPECT_EQ(serviceStateOf(-1), ServiceState::Unknown);
}

}  // namespace
