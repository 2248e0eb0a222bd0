#include "portal/login_info.h"

#include <algorithm>

#include "platform/console.h"
#include "util/text.h"

namespace {

// 4 bytes, or the 16-byte IPv4-mapped form ::ffff:a.b.c.d.
bool isIPv4(const std::vector<std::uint8_t>& ip) {
  if (ip.size() == 4) return true;
  if (ip.size() != 16) return false;
  // Bytes 10 and 11 must be FF: the otherwise similar form with zeros there is not taken as IPv4.
  return std::all_of(ip.begin(), ip.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
         ip[10] == 0xFF && ip[11] == 0xFF;
}

// The order matters: isIPv4 ensures at least 4 bytes before the index is computed. The index is 0
// for a 4-byte address and 12 for a mapped one.
bool qualifies(const AddressEntry& entry) {
  // Only IPv4 can qualify, so only 127/8 is a loopback address to skip here.
  return entry.HasMask && isIPv4(entry.IP) && entry.IP[entry.IP.size() - 4] != 127;
}

// Needs at least 4 bytes; callers run qualifies first. Plain and mapped forms of one address give
// the same text, which lets holds compare them as strings.
std::string dottedIPv4(const std::vector<std::uint8_t>& ip) {
  const std::size_t at = ip.size() - 4;
  return std::to_string(ip[at]) + "." + std::to_string(ip[at + 1]) + "." +
         std::to_string(ip[at + 2]) + "." + std::to_string(ip[at + 3]);
}

// The interface's first qualifying IPv4 address, or nullopt.
std::optional<std::string> firstIPv4(const InterfaceRecord& rec) {
  const auto it = std::find_if(rec.Addresses.begin(), rec.Addresses.end(), qualifies);
  if (it == rec.Addresses.end()) return std::nullopt;
  return dottedIPv4(it->IP);
}

bool holds(const InterfaceRecord& rec, std::string_view ip) {
  return std::any_of(rec.Addresses.begin(), rec.Addresses.end(), [&](const AddressEntry& e) {
    return qualifies(e) && dottedIPv4(e.IP) == ip;
  });
}

bool usable(const InterfaceRecord& rec) {
  return rec.Up && !rec.Loopback && isMAC(rec.HardwareAddr) &&
         std::any_of(rec.Addresses.begin(), rec.Addresses.end(), qualifies);
}

// The twelve hexadecimal digits of a MAC written with ":" or "-" between
// its pairs, or with nothing, in lower case; "" for anything else.
std::string macDigits(std::string_view text) {
  // Six pairs and five separators make 17 characters, with the separators at 2, 5, 8, 11 and 14,
  // where i % 3 is 2. Each is checked by itself, so ":" and "-" may be mixed.
  const bool separated = text.size() == 17;
  if (!separated && text.size() != 12) return {};
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (separated && i % 3 == 2) {
      if (c != ':' && c != '-') return {};
      continue;
    }
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return {};
    digits += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  return digits;
}

std::string adapterText(std::string_view wanted) {
  return "Interface 指定的网卡 '" + std::string(wanted) + "' ";
}

}  // namespace

std::string formatHardwareAddr(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ':';
    // High half first: 0x1A gives 1 and then 10, so "1a".
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

bool isMAC(std::span<const std::uint8_t> bytes) {
  return bytes.size() == 6 && std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
           return b != 0;
         });
}

Result<std::string> pickMAC(const std::vector<InterfaceRecord>& interfaces, std::string_view ip,
                            int routeIndex) {
  // The adapter that holds the IP first: a virtual one (a host-only or WSL
  // adapter, docker0) listed before it must not lend the pair its MAC. Of
  // two that hold it, the one the traffic leaves by.
  for (const InterfaceRecord& rec : interfaces) {
    if (routeIndex != 0 && rec.Index == routeIndex && usable(rec) && holds(rec, ip)) {
      return formatHardwareAddr(rec.HardwareAddr);
    }
  }
  for (const InterfaceRecord& rec : interfaces) {
    if (usable(rec) && holds(rec, ip)) return formatHardwareAddr(rec.HardwareAddr);
  }
  for (const InterfaceRecord& rec : interfaces) {
    if (usable(rec)) return formatHardwareAddr(rec.HardwareAddr);
  }
  return fail("no active network interface with MAC found");
}

Result<ChosenAdapter> pickAdapter(const std::vector<InterfaceRecord>& interfaces,
                                  std::string_view wanted) {
  const std::string wantedMAC = macDigits(wanted);
  auto named = [&](const InterfaceRecord& rec, bool anyCase) {
    if (!wantedMAC.empty() && macDigits(formatHardwareAddr(rec.HardwareAddr)) == wantedMAC) {
      return true;
    }
    return anyCase ? asciiLower(rec.Name) == asciiLower(wanted) : rec.Name == wanted;
  };
  std::vector<const InterfaceRecord*> matches;
  for (const bool anyCase : {false, true}) {
    for (const InterfaceRecord& rec : interfaces) {
      if (named(rec, anyCase)) matches.push_back(&rec);
    }
    if (!matches.empty()) break;
  }
  if (matches.empty()) return fail("找不到 Interface 指定的网卡 '" + std::string(wanted) + "'");
  const auto best = std::find_if(matches.begin(), matches.end(), [](const InterfaceRecord* rec) {
    return !rec->Loopback && rec->Up && rec->Running && firstIPv4(*rec).has_value();
  });
  const InterfaceRecord& rec = best != matches.end() ? **best : *matches.front();
  if (rec.Loopback) return fail(adapterText(wanted) + "是回环网卡（只通本机），不能用来登录");
  if (!rec.Up || !rec.Running) return fail(adapterText(wanted) + "没有启用或没有连接");
  const std::optional<std::string> ip = firstIPv4(rec);
  if (!ip) return fail(adapterText(wanted) + "没有 IPv4 地址");
  const std::string mac = isMAC(rec.HardwareAddr) ? formatHardwareAddr(rec.HardwareAddr) : "";
  return ChosenAdapter{rec.Name, *ip, mac, rec.Index};
}

Result<std::string> getMACAddress(std::string_view ip, int routeIndex) {
  Result<std::vector<InterfaceRecord>> interfaces = net::listInterfaces();
  if (!interfaces) return std::unexpected(interfaces.error());
  return pickMAC(*interfaces, ip, routeIndex);
}

namespace {

bool routerMode(const Config& cfg) { return !cfg.RouterIP.empty() && !cfg.RouterMAC.empty(); }

}  // namespace

Result<LoginInfo> findLoginInfo(const Config& cfg, const ResolverEndpoint& resolver) {
  const bool router = routerMode(cfg);
  if (!cfg.Interface.empty()) {
    Result<std::vector<InterfaceRecord>> interfaces = net::listInterfaces();
    if (!interfaces) return std::unexpected(wrapError("获取网卡列表失败: ", interfaces.error()));
    Result<ChosenAdapter> adapter = pickAdapter(*interfaces, cfg.Interface);
    if (!adapter) return std::unexpected(adapter.error());
    // Where the kernel refuses to bind, requests would leave by the main
    // route instead, with this adapter's IP and MAC: no request is better.
    if (Result<void> bound = net::checkDeviceBinding(adapter->Name); !bound) {
      return fail("无法让请求从网卡 '" + adapter->Name + "' 发出（" + bound.error().Message +
                  "）：需要 Linux 5.7 或更新的内核，或者 CAP_NET_RAW 权限");
    }
    if (router) return LoginInfo{cfg.RouterIP, cfg.RouterMAC, adapter->Name, adapter->Index};
    if (adapter->MAC.empty()) return fail(adapterText(cfg.Interface) + "没有 MAC 地址");
    return LoginInfo{adapter->IP, adapter->MAC, adapter->Name, adapter->Index};
  }
  if (router) return LoginInfo{cfg.RouterIP, cfg.RouterMAC, {}, 0};
  Result<RouteSource> route = net::routeToward(resolver.IP, resolver.Port);
  if (!route) return std::unexpected(wrapError("获取本机IP失败: ", route.error()));
  Result<std::string> mac = getMACAddress(route->IP, route->Index);
  if (!mac) return std::unexpected(wrapError("获取本机MAC失败: ", mac.error()));
  return LoginInfo{std::move(route->IP), std::move(*mac), {}, 0};
}

Result<LoginInfo> getLoginInfo(const Config& cfg, const ResolverEndpoint& resolver) {
  console::line(routerMode(cfg) ? "🌐 使用路由器模式进行认证" : "💻 使用本机模式进行认证");
  return findLoginInfo(cfg, resolver);
}

FollowStep followStep(const LoginInfo& current, const Result<LoginInfo>& found,
                      std::string_view lastError) {
  FollowStep step;
  if (!found) {
    step.Error = found.error().Message;
    if (step.Error != lastError) step.Line = "⚠️ 网络有变化：" + step.Error;
    return step;
  }
  if (*found == current && lastError.empty()) return step;
  step.Use = *found;
  step.Line = (*found == current ? "🔄 网络已恢复：认证IP=" : "🔄 网络有变化，改用 认证IP=") +
              found->IP + " | 认证MAC=" + found->MAC;
  if (!found->Device.empty()) step.Line += " | 网卡=" + found->Device;
  return step;
}

bool followsNetwork(const Config& cfg) { return !routerMode(cfg) || !cfg.Interface.empty(); }
