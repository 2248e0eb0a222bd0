/*
 * Pins the texts shown to the user, character for character where they are fixed. The help text is
 * rebuilt from a list of lines, the banner is checked by its start, and summaries are compared
 * whole for several settings.
 */
#include "main/texts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(TextsTest, HelpTextIsTwentyOneLines) {
  const std::vector<std::string> lines = {
      "澜汐大学校园网自动登陆程序参数说明：",
      "必须参数：",
      "-user      用户名（必须提供）",
      "-passwd    密码（必须提供）",
      "",
      "可选参数：",
      "-nettype   运营商类型（telecom, unicom, cmcc），不加参数则使用校园网",
      "-studentmode  启用学生模式（不带值）",
      "-ip        路由器IP（必须与-mac一起使用）",
      "-mac       路由器MAC（必须与-ip一起使用）",
      "-help      显示此帮助信息",
      "",
      "示例（Linux）：",
      "./Tidewell_Net_AutoLogin -user 2209150318 -passwd ExamplePwd",
      "/opt/Tidewell_Net_AutoLogin/Tidewell_Net_AutoLogin -user 2209150318 -passwd ExamplePwd "
      "-nettype telecom -studentmode",
      "./Tidewell_Net_AutoLogin -user 2209150318 -passwd ExamplePwd -ip 10.9.88.77 -mac "
      "52:7E:19:C0:3B:D6",
      "",
      "示例（Windows）：",
      "Tidewell_Net_AutoLogin.exe -user 2209150318 -passwd ExamplePwd",
      R"(C:\\Program Files\\Tidewell_Net_AutoLogin\\Tidewell_Net_AutoLogin.exe -user 2209150318 -passwd ExamplePwd -nettype telecom -studentmode)",
      R"(C:\\Program Files\\Tidewell_Net_AutoLogin\\Tidewell_Net_AutoLogin.exe -user 2209150318 -passwd ExamplePwd -ip 10.9.88.77 -mac 52:7E:19:C0:3B:D6)",
  };
  // Neighbouring literals without a comma between them join into one, as the long examples do on
  // purpose. The count catches a comma lost by accident.
  ASSERT_EQ(lines.size(), 21u);
  std::string want;
  // The last line gets its line feed too, so a help text without a final one fails.
  for (const std::string& l : lines) want += l + "\n";
  EXPECT_EQ(helpText(), want);
}

TEST(TextsTest, BannerStartsWithTheRocketAndTitle) {
  // Only the start is compared, because the version that follows comes from the build.
  EXPECT_TRUE(kBanner.starts_with("🚀澜汐大学校园网自动登陆程序"));
  EXPECT_EQ(kBanner.find('\n'), std::string_view::npos);
}

TEST(TextsTest, SummaryMasksThePassword) {
  // A password of one character and one of a hundred must give the same six asterisks. A router IP
  // without its MAC adds no line, and the carrier appears as entered, not lower-cased.
  const struct {
    const char* Name;
    Config Cfg;
    std::string Want;
  } cases[] = {
      {"minimal", {"2209150318", "p", "", false, "", "", ""},
       "用户: 2209150318\n密码: ******\n运营商: \n学生模式: false\n"},
      {"long password, carrier as entered, student",
       {"u", std::string(100, 'x'), "TeleCom", true, "", "", ""},
       "用户: u\n密码: ******\n运营商: TeleCom\n学生模式: true\n"},
      {"router line", {"u", "p", "", false, "10.9.88.77", "52:7E:19:C0:3B:D6", ""},
       "用户: u\n密码: ******\n运营商: \n学生模式: false\n"
       "路由器模式: IP=10.9.88.77, MAC=52:7E:19:C0:3B:D6\n"},
      {"one router field only", {"u", "p", "", false, "10.9.88.77", "", ""},
       "用户: u\n密码: ******\n运营商: \n学生模式: false\n"},
      {"an adapter, last", {"u", "p", "", false, "10.9.88.77", "52:7E:19:C0:3B:D6", "以太网 2"},
       "用户: u\n密码: ******\n运营商: \n学生模式: false\n"
       "路由器模式: IP=10.9.88.77, MAC=52:7E:19:C0:3B:D6\n网卡: 以太网 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(summaryText(c.Cfg), c.Want);
  }
}

}  // namespace
