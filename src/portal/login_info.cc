#include "portal/login_info.h"

#include <algorithm>

#include "platform/console.h"

namespace {

// 4 bytes, or the 16-byte IPv4-mapped form ::ffff:a.b.c.d.
bool isIPv4(const std::vector<std::uint8_t>& ip) {
  if (ip.size() == 4) return true;
  if (ip.size() != 16) return false;
  return std::all_of(ip.begin(), ip.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
         ip[10] == 0xFF && ip[11] == 0xFF;
}

bool qualifies(const AddressEntry& entry) {
  // Only IPv4 can qualify, so only 127/8 is a loopback address to skip here.
  return entry.HasMask && isIPv4(entry.IP) && entry.IP[entry.IP.size() - 4] != 127;
}

}  // namespace

std::string formatHardwareAddr(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ':';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

Result<std::string> pickMAC(const std::vector<InterfaceRecord>& interfaces) {
  for (const InterfaceRecord& rec : interfaces) {
    if (!rec.Up || rec.Loopback || rec.HardwareAddr.empty()) continue;
    if (std::any_of(rec.Addresses.begin(), rec.Addresses.end(), qualifies)) {
      return formatHardwareAddr(rec.HardwareAddr);
    }
  }
  return fail("no active network interface with MAC found");
}

Result<std::string> getLocalIP(const ResolverEndpoint& resolver) {
  return net::localAddressToward(resolver.IP, resolver.Port);
}

Result<std::string> getMACAddress() {
  Result<std::vector<InterfaceRecord>> interfaces = net::listInterfaces();
  if (!interfaces) return std::unexpected(interfaces.error());
  return pickMAC(*interfaces);
}

Result<LoginInfo> getLoginInfo(const Config& cfg, const ResolverEndpoint& resolver) {
  if (!cfg.RouterIP.empty() && !cfg.RouterMAC.empty()) {
    console::line("🌐 使用路由器模式进行认证");
    return LoginInfo{cfg.RouterIP, cfg.RouterMAC};
  }
  console::line("💻 使用本机模式进行认证");
  Result<std::string> ip = getLocalIP(resolver);
  if (!ip) return std::unexpected(wrapError("获取本机IP失败: ", ip.error()));
  Result<std::string> mac = getMACAddress();
  if (!mac) return std::unexpected(wrapError("获取本机MAC失败: ", mac.error()));
  return LoginInfo{std::move(*ip), std::move(*mac)};
}
