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
  int Index = 0;       // and its interface index, 0 where unknown

  bool operator==(const LoginInfo&) const = default;
};

// Where local mode connects its UDP socket to learn the routed address
// (nothing is sent there).
struct ResolverEndpoint {
  std::string IP;
  std::uint16_t Port = 0;
};

// Lower-case hexadecimal pairs joined by ":"; empty for no bytes.
std::string formatHardwareAddr(std::span<const std::uint8_t> bytes);

// Whether a hardware address is a MAC worth sending: six bytes, not all
// zero (a tunnel's four-byte address is not one).
bool isMAC(std::span<const std::uint8_t> bytes);

// The hardware address of the interface to authenticate: among those that
// are up, not loopback, have a MAC (isMAC) and an assigned (masked) IPv4
// address outside 127/8, the one that holds `ip` among those addresses,
// preferring the one the route leaves by (routeIndex, where known), or,
// where none holds it, the first of them. Errs with "no active network
// interface with MAC found".
[[nodiscard]] Result<std::string> pickMAC(const std::vector<InterfaceRecord>& interfaces,
                                          std::string_view ip, int routeIndex = 0);

// The adapter that Interface= names, by its name (exactly, else in any
// ASCII case) or by its MAC (pairs joined by ":" or "-", or none, in any
// case), among the interfaces listed.
struct ChosenAdapter {
  std::string Name;  // the system's name for it
  std::string IP;    // its first qualifying IPv4 address, dotted decimal
  std::string MAC;   // formatHardwareAddr of its MAC; "" where it has none (isMAC)
  int Index = 0;
};

// Errs, naming the adapter as written, when none matches, when it is the
// loopback, when it is not up or has no carrier, or when it has no
// qualifying IPv4 address. Where several match (a MAC that a bridge and
// its port share), the first usable one is taken.
[[nodiscard]] Result<ChosenAdapter> pickAdapter(const std::vector<InterfaceRecord>& interfaces,
                                                std::string_view wanted);

// The hardware address to authenticate along with `ip` (see pickMAC).
[[nodiscard]] Result<std::string> getMACAddress(std::string_view ip, int routeIndex = 0);

// Router mode (RouterIP and RouterMAC both non-empty): the two as they
// stand. Local mode: finds the IP and the MAC; errs with "获取本机IP失败: …"
// or "获取本机MAC失败: …". With cfg.Interface set, that adapter must be
// there, up and with an IPv4 address (else the error names it), requests
// must be able to be bound to it (else the error says what that needs),
// Device is its name, and in local mode the IP and MAC are its own. Prints
// nothing: a service calls it again when the network changes.
[[nodiscard]] Result<LoginInfo> findLoginInfo(const Config& cfg, const ResolverEndpoint& resolver);

// Prints "🌐 使用路由器模式进行认证" or "💻 使用本机模式进行认证", then findLoginInfo.
[[nodiscard]] Result<LoginInfo> getLoginInfo(const Config& cfg, const ResolverEndpoint& resolver);

// What a service does when the network has changed and the pair has been
// worked out again (`found`), given what it uses now and the error it last
// printed for this ("" for none).
struct FollowStep {
  std::optional<LoginInfo> Use;  // what to use from now on, where that changed
  std::string Line;        // what to print; "" for nothing
  std::string Error;       // the error printed now or before, "" once all is well
};
FollowStep followStep(const LoginInfo& current, const Result<LoginInfo>& found,
                      std::string_view lastError);

// Whether the settings make a service work the pair out again when the
// network changes: in local mode, or wherever Interface= names the adapter
// requests leave through (which may come back under another name).
bool followsNetwork(const Config& cfg);
