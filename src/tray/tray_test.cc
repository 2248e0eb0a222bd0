#include "tray/tray.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_clock.h"
#include "util/text.h"

namespace {

std::size_t utf16Units(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decodeRune(text, pos);
    n += d.Rune > 0xFFFF ? 2 : 1;
    pos += d.Size;
  }
  return n;
}

Face face(Look look, std::string title = "t", std::string text = "text", std::string advice = "") {
  return {look, std::move(title), std::move(text), std::move(advice)};
}

TEST(TrayTest, TheTipHoldsTheStateSafelyWithinTheSystemsLimit) {
  const TrayView short_ = trayView(face(Look::Online, "外网正常", "外网正常（2027-01-04 08:00:01 起）"));
  EXPECT_EQ(short_.Tip, "外网正常（2027-01-04 08:00:01 起）");
  EXPECT_EQ(short_.Shape, Look::Online);
  std::string answer = "仍然断网：登录没有成功（最近一次认证服务器回答 HTTP 200：";
  for (int i = 0; i < 40; ++i) answer += "😀密x";
  const TrayView long_ = trayView(face(Look::Refused, "t", answer + "\u202E\r）", "改正后保存"));
  EXPECT_LE(utf16Units(long_.Tip), kTipUnits);
  EXPECT_TRUE(long_.Tip.ends_with("…")) << long_.Tip;
  EXPECT_EQ(trayView(face(Look::Refused, "t", "a\u202Eb\rc")).Tip, "a\uFFFDb\nc");
}

// A tick of the tray: what the service manager says, and what the daemon
// did since the last tick.
struct Tick {
  ServiceState Service = ServiceState::Running;
  std::function<void(StatusTracker&, std::int64_t now)> Daemon;
};

const auto kOnline = [](StatusTracker& t, std::int64_t now) { t.probed(true, now); };
// One turn of an outage: the probe fails, the login goes as `r` says.
auto outage(std::optional<http::FetchResult> r) {
  return [r](StatusTracker& t, std::int64_t now) {
    t.probed(false, now);
    if (r) t.loginDone(*r, now);
  };
}
http::FetchResult refusal() {
  http::FetchResult r;
  r.Outcome = http::Stage::Answered;
  r.Status = 200;
  r.Body = "账号或密码错误";
  return r;
}
http::FetchResult dropped() {
  http::FetchResult r;
  r.Outcome = http::Stage::RequestFailed;
  r.Error = "Connection reset by peer";
  r.Kind = http::ErrorKind::Broken;
  return r;
}

std::vector<Tick> repeat(std::vector<Tick> ticks, int times) {
  std::vector<Tick> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), ticks.begin(), ticks.end());
  return out;
}

std::vector<Tick> operator+(std::vector<Tick> a, const std::vector<Tick>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TrayTest, ItSaysSoOncePerChangeOfHowThingsStand) {
  const std::vector<Tick> online = {{ServiceState::Running, kOnline}};
  const std::vector<Tick> refusing = {{ServiceState::Running, outage(refusal())}};
  const std::vector<Tick> failing = {{ServiceState::Running, outage(dropped())}};
  const std::vector<Tick> stopped = {{ServiceState::Stopped, nullptr}};
  const std::vector<Tick> starting = {{ServiceState::Starting, nullptr}};
  using Titles = std::vector<std::string>;
  const struct {
    const char* Name;
    std::vector<Tick> Ticks;
    Titles Notices;
    std::set<Look> Looks;  // what the icon showed, after the first tick
  } cases[] = {
      {"a flaky portal: it refuses one login and drops the next, for three minutes",
       online + repeat({refusing[0], failing[0]}, 90) + online,
       Titles{"断网了，正在重新登录", "登录没有成功", "已连上外网"},
       {Look::Online, Look::Offline, Look::Refused}},
      {"a steady refusal", online + repeat(refusing, 180) + online,
       Titles{"断网了，正在重新登录", "登录没有成功", "已连上外网"},
       {Look::Online, Look::Offline, Look::Refused}},
      {"a steady failure", online + repeat(failing, 180) + online,
       Titles{"断网了，正在重新登录", "已连上外网"}, {Look::Online, Look::Offline}},
      {"online, offline, online", online + failing + online,
       Titles{"断网了，正在重新登录", "已连上外网"}, {Look::Online, Look::Offline}},
      {"a refusal, online, a refusal again",
       online + repeat(refusing, 3) + online + repeat(refusing, 3),
       Titles{"断网了，正在重新登录", "登录没有成功", "已连上外网", "断网了，正在重新登录",
              "登录没有成功"},
       {Look::Online, Look::Offline, Look::Refused}},
      {"at logon, a refusal", repeat(refusing, 5), Titles{"登录没有成功"}, {Look::Refused}},
      {"at logon, the service stopped", repeat(stopped, 5), Titles{"服务已停止"}, {Look::Stopped}},
      {"at logon, online", repeat(online, 5), Titles{}, {Look::Online}},
      {"a restart is no news", online + stopped + starting + online, Titles{},
       {Look::Online, Look::Stopped}},
      {"a stop that lasts", online + repeat(stopped, 5) + starting + online,
       Titles{"服务已停止", "已连上外网"}, {Look::Online, Look::Stopped}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StatusTracker t;
    t.started("10.9.1.100", "02:00:00:00:00:01", kT0);
    TrayTeller teller;
    Titles notices;
    std::set<Look> looks;
    std::int64_t now = kT0;
    for (std::size_t i = 0; i < c.Ticks.size(); ++i) {
      const Tick& tick = c.Ticks[i];
      if (tick.Daemon) tick.Daemon(t, now);
      ++now;
      const TrayTeller::Turn turn = teller.next(faceOf(tick.Service, t.status(), local));
      if (turn.Notice) notices.push_back(turn.Notice->Title);
      if (i > 0) looks.insert(turn.View.Shape);
    }
    EXPECT_EQ(notices, c.Notices);
    EXPECT_EQ(looks, c.Looks);
  }
}

TEST(TrayTest, ANoticeSaysWhatCameAndFitsTheSystem) {
  TrayTeller teller;
  const Face online = face(Look::Online, "外网正常", "外网正常（…起）");
  const Face refused = face(Look::Refused, "仍然断网：登录没有成功", "…HTTP 200：账号或密码错误", "改正");
  teller.next(online);
  const std::optional<TrayNotice> n = teller.next(refused).Notice;
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Title, "登录没有成功");
  EXPECT_EQ(n->Text, "…HTTP 200：账号或密码错误\n改正");
  EXPECT_TRUE(n->Warning);
  // A portal that says it took the login says so in the title.
  TrayTeller other;
  other.next(online);
  const std::optional<TrayNotice> taken =
      other.next(face(Look::Refused, "仍然断网：认证服务器说已经登录", "…", "不用改")).Notice;
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->Title, "认证服务器说已经登录");
  // A long answer is cut where the system would cut it, and says so.
  std::string answer = "仍然断网：登录没有成功（最近一次认证服务器回答 HTTP 200：\u202E";
  for (int i = 0; i < 100; ++i) answer += "😀密x";
  TrayTeller third;
  third.next(online);
  const std::optional<TrayNotice> cut = third.next(face(Look::Refused, "t", answer, "改正")).Notice;
  ASSERT_TRUE(cut);
  EXPECT_LE(utf16Units(cut->Text), kNoticeUnits);
  EXPECT_TRUE(cut->Text.ends_with("…")) << cut->Text;
  EXPECT_NE(cut->Text.find("200：\uFFFD"), std::string::npos) << cut->Text;
}

TEST(TrayTest, AFaultHasItsOwnLookAndWords) {
  StatusTracker t;
  t.started("10.9.1.100", "02:00:00:00:00:01", kT0);
  t.probed(true, kT0);
  TrayTeller teller;
  teller.next(faceOf(ServiceState::Running, t.status(), local));
  t.paused("找不到 Interface 指定的网卡 'eth1'", kT0 + 1);
  const TrayTeller::Turn turn = teller.next(faceOf(ServiceState::Running, t.status(), local));
  EXPECT_EQ(turn.View.Shape, Look::Fault);
  ASSERT_TRUE(turn.Notice);
  EXPECT_EQ(turn.Notice->Title, "等待网络");
  EXPECT_NE(turn.Notice->Text.find("找不到 Interface 指定的网卡 'eth1'"), std::string::npos);
}

TEST(TrayTest, EachLookHasItsOwnShapeNotOnlyItsColour) {
  const Look looks[] = {Look::Online, Look::Offline, Look::Refused, Look::Quiet, Look::Settings,
                        Look::Stopped, Look::Fault};
  for (const int size : {16, 20, 24, 32}) {
    SCOPED_TRACE(size);
    std::set<std::vector<bool>> signs;
    for (const Look look : looks) {
      const std::vector<std::uint32_t> pixels = iconPixels(look, size);
      ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size));
      // The sign is what is near white; in grey, with the colour gone.
      std::vector<bool> sign;
      int opaque = 0;
      for (const std::uint32_t p : pixels) {
        const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        sign.push_back((p >> 24) > 0x80 && (r + g + b) / 3 > 200);
        opaque += (p >> 24) == 0xFF;
      }
      EXPECT_GT(opaque, size * size / 2);
      EXPECT_EQ(pixels[0] >> 24, 0u);  // a round badge: the corners clear
      signs.insert(sign);
    }
    EXPECT_EQ(signs.size(), std::size(looks));
  }
}

}  // namespace
