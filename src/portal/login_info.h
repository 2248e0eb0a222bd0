#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/net.h"
#include "util/error.h"

// The authentication IP and MAC, worked out once at start-up.
struct LoginInfo {
  std::string IP;
  std::string MAC;
};

// Where getLocalIP connects its UDP socket (nothing is sent there).
struct ResolverEndpoint {
  std::string IP;
  std::uint16_t Port = 0;
};

// Lower-case hexadecimal pairs joined by ":"; empty for no bytes.
std::string formatHardwareAddr(std::span<const std::uint8_t> bytes);

// The hardware address of the first interface that is up, not loopback, has a
// hardware address and an assigned (masked) IPv4 address outside 127/8;
// errs with "no active network interface with MAC found".
[[nodiscard]] Result<std::string> pickMAC(const std::vector<InterfaceRecord>& interfaces);

// This machine's IPv4 address, as the route toward the resolver shows it.
[[nodiscard]] Result<std::string> getLocalIP(const ResolverEndpoint& resolver);

// The hardware address of the first usable interface (see pickMAC).
[[nodiscard]] Result<std::string> getMACAddress();

// Router mode (RouterIP and RouterMAC both non-empty): prints
// "🌐 使用路由器模式进行认证" and returns the two as they stand. Local mode:
// prints "💻 使用本机模式进行认证", then finds the IP and the MAC; errs with
// "获取本机IP失败: …" or "获取本机MAC失败: …".
[[nodiscard]] Result<LoginInfo> getLoginInfo(const Config& cfg, const ResolverEndpoint& resolver);
