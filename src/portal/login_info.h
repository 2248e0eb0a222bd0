#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "platform/net.h"
#include "util/error.h"

// The authentication IP and MAC, worked out once at start-up, and the
// adapter the requests are to leave through.
struct LoginInfo {
  std::string IP;
  std::string MAC;
  std::string Device;  // the chosen adapter's system name; "" when none was chosen
};

// Where getLocalIP connects its UDP socket (nothing is sent there).
struct ResolverEndpoint {
  std::string IP;
  std::uint16_t Port = 0;
};

// Lower-case hexadecimal pairs joined by ":"; empty for no bytes.
std::string formatHardwareAddr(std::span<const std::uint8_t> bytes);

// The hardware address of the interface to authenticate: among those that
// are up, not loopback, have a hardware address and an assigned (masked)
// IPv4 address outside 127/8, the first that holds `ip` among those
// addresses, or, where none holds it, the first of them. Errs with "no
// active network interface with MAC found".
[[nodiscard]] Result<std::string> pickMAC(const std::vector<InterfaceRecord>& interfaces,
                                          std::string_view ip);

// The adapter that Interface= names, by its name (exactly, else in any
// ASCII case) or by its MAC (pairs joined by ":" or "-", or none, in any
// case), among the interfaces listed.
struct ChosenAdapter {
  std::string Name;  // the system's name for it
  std::string IP;    // its first qualifying IPv4 address, dotted decimal
  std::string MAC;   // formatHardwareAddr of its hardware address, maybe ""
};

// Errs, naming the adapter as written, when none matches, when it is not
// up, or when it has no qualifying IPv4 address. Where several match (a
// MAC that a bridge and its port share), the first usable one is taken.
[[nodiscard]] Result<ChosenAdapter> pickAdapter(const std::vector<InterfaceRecord>& interfaces,
                                                std::string_view wanted);

// This machine's IPv4 address, as the route toward the resolver shows it.
[[nodiscard]] Result<std::string> getLocalIP(const ResolverEndpoint& resolver);

// The hardware address to authenticate along with `ip` (see pickMAC).
[[nodiscard]] Result<std::string> getMACAddress(std::string_view ip);

// Router mode (RouterIP and RouterMAC both non-empty): prints
// "🌐 使用路由器模式进行认证" and returns the two as they stand. Local mode:
// prints "💻 使用本机模式进行认证", then finds the IP and the MAC; errs with
// "获取本机IP失败: …" or "获取本机MAC失败: …". With cfg.Interface set, that
// adapter must be there, up and with an IPv4 address (else the error names
// it), Device is its name, and in local mode the IP and MAC are its own.
[[nodiscard]] Result<LoginInfo> getLoginInfo(const Config& cfg, const ResolverEndpoint& resolver);
