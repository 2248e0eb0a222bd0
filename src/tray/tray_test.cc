#include "tray/tray.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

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

TEST(TrayTest, ItSaysSoOnlyWhenHowThingsStandChanges) {
  const Face online = face(Look::Online, "外网正常", "外网正常（…起）");
  const Face offline = face(Look::Offline, "断网，正在登录", "断网（…起），正在登录");
  const Face refused = face(Look::Refused, "仍然断网：登录没有成功", "…HTTP 200：账号或密码错误", "改正");
  const Face quiet = face(Look::Quiet, "学生模式：禁网时段", "…");
  const Face settings = face(Look::Settings, "等待设置", "等待设置：…", "填写");
  const Face stopped = face(Look::Stopped, "服务已停止", "…没有运行", "启动它");
  const struct {
    const char* Name;
    std::optional<Face> Before;
    Face Now;
    std::optional<std::string> Title;
  } cases[] = {
      {"the start, online", std::nullopt, online, std::nullopt},
      {"the start, settings to fill in", std::nullopt, settings, "等待设置"},
      {"online to offline", online, offline, "断网了，正在重新登录"},
      {"offline to refused", offline, refused, "登录没有成功"},
      {"refused, turn after turn", refused, face(Look::Refused, "x", "another answer"), std::nullopt},
      {"back online", refused, online, "已连上外网"},
      {"the night begins", online, quiet, std::nullopt},
      {"the night ends", quiet, online, std::nullopt},
      {"an outage in the night", quiet, offline, std::nullopt},
      {"the service stops", online, stopped, "服务已停止"},
      {"the service starts", stopped, offline, std::nullopt},
      {"settings to fill in", offline, settings, "等待设置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<TrayNotice> n = trayNotice(c.Before, c.Now);
    EXPECT_EQ(n ? std::optional(n->Title) : std::nullopt, c.Title);
  }
  const std::optional<TrayNotice> n = trayNotice(offline, refused);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Text, "…HTTP 200：账号或密码错误\n改正");
  EXPECT_TRUE(n->Warning);
  // A long answer is cut where the system would cut it, and says so.
  std::string answer = "仍然断网：登录没有成功（最近一次认证服务器回答 HTTP 200：\u202E";
  for (int i = 0; i < 100; ++i) answer += "😀密x";
  const std::optional<TrayNotice> cut = trayNotice(offline, face(Look::Refused, "t", answer, "改正"));
  ASSERT_TRUE(cut);
  EXPECT_LE(utf16Units(cut->Text), kNoticeUnits);
  EXPECT_TRUE(cut->Text.ends_with("…")) << cut->Text;
  EXPECT_NE(cut->Text.find("200：\uFFFD"), std::string::npos) << cut->Text;
}

TEST(TrayTest, EachLookHasItsOwnShapeNotOnlyItsColour) {
  const Look looks[] = {Look::Online, Look::Offline, Look::Refused, Look::Quiet, Look::Settings,
                        Look::Stopped};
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
