/*
 * Holds the help text and builds the settings summary shown at start-up. The help is a constant,
 * while the summary grows line by line from a Config.
 */
#include "main/texts.h"

// The view points at a string literal, so it stays valid for the whole run and needs no owner.
std::string_view helpText() {
  return "澜汐大学校园网自动登陆程序参数说明：\n"
         "必须参数：\n"
         "-user      用户名（必须提供）\n"
         "-passwd    密码（必须提供）\n"
         "\n"
         "可选参数：\n"
         "-nettype   运营商类型（telecom, unicom, cmcc），不加参数则使用校园网\n"
         "-studentmode  启用学生模式（不带值）\n"
         "-ip        路由器IP（必须与-mac一起使用）\n"
         "-mac       路由器MAC（必须与-ip一起使用）\n"
         "-help      显示此帮助信息\n"
         "\n"
         "示例（Linux）：\n"
         "./Tidewell_Net_AutoLogin -user 2209150318 -passwd ExamplePwd\n"
         "/opt/Tidewell_Net_AutoLogin/Tidewell_Net_AutoLogin -user 2209150318 -passwd ExamplePwd "
         "-nettype telecom -studentmode\n"
         "./Tidewell_Net_AutoLogin -user 2209150318 -passwd ExamplePwd -ip 10.9.88.77 -mac "
         "52:7E:19:C0:3B:D6\n"
         "\n"
         "示例（Windows）：\n"
         "Tidewell_Net_AutoLogin.exe -user 2209150318 -passwd ExamplePwd\n"
         "C:\\\\Program Files\\\\Tidewell_Net_AutoLogin\\\\Tidewell_Net_AutoLogin.exe -user "
         "2209150318 -passwd ExamplePwd -nettype telecom -studentmode\n"
         "C:\\\\Program Files\\\\Tidewell_Net_AutoLogin\\\\Tidewell_Net_AutoLogin.exe -user "
         "2209150318 -passwd ExamplePwd -ip 10.9.88.77 -mac 52:7E:19:C0:3B:D6\n";
}

std::string summaryText(const Config& cfg) {
  std::string out = "用户: " + cfg.User + "\n";
  // Fixed text, so not even the password's length shows.
  out += "密码: ******\n";
  out += "运营商: " + cfg.NetType + "\n";
  // The std::string is needed: two plain character pointers cannot be added.
  out += std::string("学生模式: ") + (cfg.StudentMode ? "true" : "false") + "\n";
  // With only one of the pair set, the line is left out.
  if (!cfg.RouterIP.empty() && !cfg.RouterMAC.empty()) {
    out += "路由器模式: IP=" + cfg.RouterIP + ", MAC=" + cfg.RouterMAC + "\n";
  }
  if (!cfg.Interface.empty()) out += "网卡: " + cfg.Interface + "\n";
  return out;
}
