#include "portal/login.h"

#include <string>

#include "platform/console.h"
#include "util/query.h"
#include "util/text.h"

// "52:7E:19:C0:3B:D6" becomes "527e19c03bd6"; hyphens would stay.
std::string normalisedMAC(std::string_view mac) { return removeAll(toLower(mac), ':'); }

std::string portalAccount(const Config& cfg) {
  return cfg.NetType.empty() ? cfg.User : cfg.User + "@" + cfg.NetType;
}

std::string loginQuery(const Config& cfg, std::string_view ip, std::string_view mac) {
  return encodeQuery({
      {"callback", "dr1003"},
      {"jsVersion", "4.2.1"},
      {"lang", "zh-cn"},
      {"login_method", "1"},
      {"terminal_type", "1"},
      {"user_account", portalAccount(cfg)},
      {"user_password", cfg.Password},
      {"v", "5574"},
      {"wlan_ac_ip", ""},
      {"wlan_ac_name", ""},
      {"wlan_user_ip", std::string(ip)},
      {"wlan_user_ipv6", ""},
      {"wlan_user_mac", normalisedMAC(mac)},
  });
}

http::FetchResult login(const Config& cfg, const std::string& ip, const std::string& mac,
                        http::Client& client, const PortalTarget& portal,
                        const std::function<std::string(std::string_view)>& shown) {
  const std::string url = portal.BaseURL + "/eportal/portal/login?" + loginQuery(cfg, ip, mac);
  http::FetchResult r = client.get(url, portal.Limits);
  switch (r.Outcome) {
    case http::Stage::RequestFailed:
      console::line("❌ 登录请求失败: " + r.Error);
      break;
    case http::Stage::BodyFailed:
      console::line("❌ 读取响应体失败: " + r.Error);
      break;
    case http::Stage::Answered:
      console::line("✅ 已发送登录请求（HTTP状态码: " + std::to_string(r.Status) + "）");
      console::outside("响应内容: ", shown ? shown(r.Body) : r.Body);
      break;
  }
  return r;
}
