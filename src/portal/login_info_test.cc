#include "portal/login_info.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kMAC1 = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const Bytes kMAC2 = {0x52, 0x7E, 0x19, 0xC0, 0x3B, 0xD6};
const Bytes kLAN = {192, 168, 1, 7};
const Bytes kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 5};
// Differs from kMapped only in bytes 10 and 11, which are zero, so isIPv4 must reject it.
const Bytes kCompat = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 5};
const Bytes kIPv6 = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Bytes kMappedLoop = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};

// The defaults give an adapter that is up and not loopback, so a case spells out only how it
// departs from that. pickMAC does not look at the name.
InterfaceRecord iface(Bytes hw, std::vector<AddressEntry> addrs, bool up = true,
                      bool loopback = false, std::string name = "if") {
  return InterfaceRecord{std::move(name), up, loopback, std::move(hw), std::move(addrs)};
}

// Puts the name first for the pickAdapter list, where it matters, and fixes the loopback flag to
// false.
InterfaceRecord named(std::string name, Bytes hw, std::vector<AddressEntry> addrs,
                      bool up = true) {
  return iface(std::move(hw), std::move(addrs), up, false, std::move(name));
}

// Lengths of 6, 1, 8 and 0 bytes show that no fixed MAC length is assumed and that ":" stands only
// between bytes. The leading 0x00 must keep both its digits.
TEST(LoginInfoTest, FormatsEveryHardwareByte) {
  EXPECT_EQ(formatHardwareAddr(kMAC1), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(formatHardwareAddr(Bytes{0xAB}), "ab");
  EXPECT_EQ(formatHardwareAddr(Bytes{1, 2, 3, 4, 5, 6, 7, 0xFF}), "01:02:03:04:05:06:07:ff");
  EXPECT_EQ(formatHardwareAddr(Bytes{}), "");
}

TEST(LoginInfoTest, PicksTheFirstUsableInterface) {
  const std::string kNone = "no active network interface with MAC found";
  const struct {
    const char* Name;
    std::vector<InterfaceRecord> Interfaces;
    std::string Want;  // the MAC, or the error text
  } cases[] = {
      {"no interfaces", {}, kNone},
      {"one good", {iface(kMAC2, {{kLAN, true}})}, "52:7e:19:c0:3b:d6"},
      {"down is passed over", {iface(kMAC1, {{kLAN, true}}, false), iface(kMAC2, {{kLAN, true}})},
       "52:7e:19:c0:3b:d6"},
      {"loopback flag is passed over",
       {iface(kMAC1, {{kLAN, true}}, true, true), iface(kMAC2, {{kLAN, true}})},
       "52:7e:19:c0:3b:d6"},
      {"no hardware address", {iface({}, {{kLAN, true}}), iface(kMAC2, {{kLAN, true}})},
       "52:7e:19:c0:3b:d6"},
      {"only IPv6", {iface(kMAC1, {{kIPv6, true}}), iface(kMAC2, {{kLAN, true}})},
       "52:7e:19:c0:3b:d6"},
      {"only 127/8", {iface(kMAC1, {{Bytes{127, 1, 2, 3}, true}}), iface(kMAC2, {{kLAN, true}})},
       "52:7e:19:c0:3b:d6"},
      {"mapped 127/8", {iface(kMAC1, {{kMappedLoop, true}})}, kNone},
      {"only bare addresses", {iface(kMAC1, {{kLAN, false}}), iface(kMAC2, {{kLAN, true}})},
       "52:7e:19:c0:3b:d6"},
      {"no addresses", {iface(kMAC1, {}), iface(kMAC2, {{kLAN, true}})}, "52:7e:19:c0:3b:d6"},
      {"IPv4-mapped qualifies", {iface(kMAC1, {{kMapped, true}})}, "00:1a:2b:3c:4d:5e"},
      {"IPv4-compatible does not", {iface(kMAC1, {{kCompat, true}})}, kNone},
      {"odd address length", {iface(kMAC1, {{Bytes{10, 0, 0}, true}})}, kNone},
      {"qualifying entry after others",
       {iface(kMAC1, {{kIPv6, true}, {kLAN, false}, {Bytes{127, 0, 0, 1}, true}, {kLAN, true}})},
       "00:1a:2b:3c:4d:5e"},
      {"link-local and zero count",
       {iface(kMAC1, {{Bytes{169, 254, 3, 4}, true}}), iface(kMAC2, {{Bytes{0, 0, 0, 0}, true}})},
       "00:1a:2b:3c:4d:5e"},
      {"zero address counts", {iface(kMAC2, {{Bytes{0, 0, 0, 0}, true}})}, "52:7e:19:c0:3b:d6"},
      {"first of two wins", {iface(kMAC2, {{kLAN, true}}), iface(kMAC1, {{kLAN, true}})},
       "52:7e:19:c0:3b:d6"},
      // Only a six-byte address is a MAC: a tunnel's four bytes, an
      // InfiniBand link's twenty or an all-zero address are none.
      {"one-byte hardware address", {iface(Bytes{0x0F}, {{kLAN, true}})}, kNone},
      {"four-byte hardware address, then a MAC",
       {iface(Bytes{10, 9, 1, 100}, {{kLAN, true}}), iface(kMAC2, {{kLAN, true}})},
       "52:7e:19:c0:3b:d6"},
      {"eight-byte hardware address", {iface(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, {{kLAN, true}})},
       kNone},
      {"all-zero MAC", {iface(Bytes(6, 0), {{kLAN, true}})}, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // An IP that none of them holds: the first usable interface.
    const Result<std::string> got = pickMAC(c.Interfaces, "10.99.99.99");
    EXPECT_EQ(got ? *got : got.error().Message, c.Want);
  }
}

TEST(LoginInfoTest, TakesTheMACOfTheInterfaceThatHoldsTheIP) {
  const Bytes kVirtual = {0x0A, 0x00, 0x27, 0x00, 0x00, 0x01};  // a host-only adapter
  const Bytes kWiFi = {0x52, 0x7E, 0x19, 0xC0, 0x3B, 0xD6};
  const Bytes kRouted = {10, 9, 1, 100};
  const Bytes kHostOnly = {192, 168, 56, 1};
  const struct {
    const char* Name;
    std::vector<InterfaceRecord> Interfaces;
    std::string Want;
  } cases[] = {
      {"a virtual adapter first, the routed one second",
       {iface(kVirtual, {{kHostOnly, true}}), iface(kWiFi, {{kRouted, true}})},
       "52:7e:19:c0:3b:d6"},
      {"none holds it: the first that qualifies",
       {iface(kVirtual, {{kHostOnly, true}}), iface(kWiFi, {{Bytes{10, 9, 1, 7}, true}})},
       "0a:00:27:00:00:01"},
      {"two hold it: the first of them",
       {iface(kVirtual, {{kHostOnly, true}}), iface(kWiFi, {{kRouted, true}}),
        iface(kMAC1, {{kRouted, true}})},
       "52:7e:19:c0:3b:d6"},
      {"held as a second address", {iface(kVirtual, {{kHostOnly, true}}),
                                    iface(kWiFi, {{kIPv6, true}, {kLAN, true}, {kRouted, true}})},
       "52:7e:19:c0:3b:d6"},
      {"held in the IPv4-mapped form",
       {iface(kVirtual, {{kHostOnly, true}}),
        iface(kWiFi, {{Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 9, 1, 100}, true}})},
       "52:7e:19:c0:3b:d6"},
      {"held by one that is down: not taken",
       {iface(kVirtual, {{kHostOnly, true}}), iface(kWiFi, {{kRouted, true}}, false)},
       "0a:00:27:00:00:01"},
      {"held by one without a hardware address (a tunnel)",
       {iface(kVirtual, {{kHostOnly, true}}), iface({}, {{kRouted, true}})}, "0a:00:27:00:00:01"},
      {"held by a tunnel with a four-byte address",
       {iface(kVirtual, {{kHostOnly, true}}), iface(Bytes{10, 9, 1, 100}, {{kRouted, true}})},
       "0a:00:27:00:00:01"},
      {"held only as a bare address", {iface(kVirtual, {{kHostOnly, true}}),
                                       iface(kWiFi, {{kRouted, false}, {kLAN, true}})},
       "0a:00:27:00:00:01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Result<std::string> got = pickMAC(c.Interfaces, "10.9.1.100");
    EXPECT_EQ(got ? *got : got.error().Message, c.Want);
  }
}

TEST(LoginInfoTest, OfTwoThatHoldTheIPTakesTheOneTheRouteLeavesBy) {
  const Bytes kRouted = {10, 9, 1, 100};
  std::vector<InterfaceRecord> list = {iface(kMAC1, {{kRouted, true}}),
                                       iface(kMAC2, {{kRouted, true}})};
  list[0].Index = 3;
  list[1].Index = 7;
  const struct {
    int RouteIndex;
    std::string Want;
  } cases[] = {{7, "52:7e:19:c0:3b:d6"}, {3, "00:1a:2b:3c:4d:5e"}, {0, "00:1a:2b:3c:4d:5e"},
               {9, "00:1a:2b:3c:4d:5e"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.RouteIndex);
    const Result<std::string> got = pickMAC(list, "10.9.1.100", c.RouteIndex);
    EXPECT_EQ(got ? *got : got.error().Message, c.Want);
  }
  // Down, it lends nothing, whatever the route says.
  list[1].Up = false;
  EXPECT_EQ(pickMAC(list, "10.9.1.100", 7).value_or(""), "00:1a:2b:3c:4d:5e");
}

TEST(LoginInfoTest, PicksTheAdapterInterfaceNames) {
  const Bytes kBridge = {0x02, 0xAB, 0xCD, 0xEF, 0x12, 0x34};
  std::vector<InterfaceRecord> list = {
      iface(Bytes(6, 0), {{Bytes{127, 0, 0, 1}, true}}, true, true, "lo"),
      named("eth0", kMAC1, {{kIPv6, true}, {kLAN, true}}),
      named("eth1", kMAC2, {{Bytes{10, 9, 2, 100}, true}}),
      named("以太网 2", kBridge, {}, true),
      named("wlan0", Bytes{0x02, 0, 0, 0, 0, 0x09}, {{Bytes{10, 1, 1, 1}, true}}, false),
      named("ppp0", {}, {{Bytes{100, 64, 3, 4}, true}}),
      named("br-lan", kBridge, {{Bytes{192, 168, 1, 1}, true}}),
      named("ETH5", Bytes{0x02, 0, 0, 0, 0, 0x05}, {{Bytes{10, 5, 5, 5}, true}}),
      named("eth5", Bytes{0x02, 0, 0, 0, 0, 0x06}, {{Bytes{10, 6, 6, 6}, true}}),
      named("gre1", Bytes{10, 0, 0, 1}, {{Bytes{10, 7, 7, 7}, true}}),
  };
  // Up, but the cable is out.
  list.push_back(named("eth7", Bytes{0x02, 0, 0, 0, 0, 0x07}, {{Bytes{10, 7, 0, 1}, true}}));
  list.back().Running = false;
  const struct {
    const char* Name;
    std::string Wanted;
    std::string Want;  // "name ip mac", or the error text
  } cases[] = {
      {"by name", "eth1", "eth1 10.9.2.100 52:7e:19:c0:3b:d6"},
      {"its first IPv4 address", "eth0", "eth0 192.168.1.7 00:1a:2b:3c:4d:5e"},
      {"a name as Windows shows it", "ppp0", "ppp0 100.64.3.4 "},
      {"by MAC with colons, any case", "52:7E:19:C0:3B:D6", "eth1 10.9.2.100 52:7e:19:c0:3b:d6"},
      {"by MAC with hyphens", "52-7e-19-c0-3b-d6", "eth1 10.9.2.100 52:7e:19:c0:3b:d6"},
      {"by MAC without separators", "527E19C03BD6", "eth1 10.9.2.100 52:7e:19:c0:3b:d6"},
      {"a MAC two share: the usable one", "02:ab:cd:ef:12:34",
       "br-lan 192.168.1.1 02:ab:cd:ef:12:34"},
      {"an exact name before another case", "eth5", "eth5 10.6.6.6 02:00:00:00:00:06"},
      {"another case when no name is exact", "WLAN0",
       "Interface 指定的网卡 'WLAN0' 没有启用或没有连接"},
      {"missing", "eth9", "找不到 Interface 指定的网卡 'eth9'"},
      {"loopback is no adapter", "lo", "Interface 指定的网卡 'lo' 是回环网卡（只通本机），不能用来登录"},
      {"no carrier", "eth7", "Interface 指定的网卡 'eth7' 没有启用或没有连接"},
      {"a tunnel's address is no MAC", "gre1", "gre1 10.7.7.7 "},
      {"a MAC no one has", "02:00:00:00:00:99", "找不到 Interface 指定的网卡 '02:00:00:00:00:99'"},
      {"down", "wlan0", "Interface 指定的网卡 'wlan0' 没有启用或没有连接"},
      {"no IPv4 address", "以太网 2", "Interface 指定的网卡 '以太网 2' 没有 IPv4 地址"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Result<ChosenAdapter> got = pickAdapter(list, c.Wanted);
    EXPECT_EQ(got ? got->Name + " " + got->IP + " " + got->MAC : got.error().Message, c.Want);
  }
}

TEST(LoginInfoTest, FollowingTheNetworkSaysWhatChanged) {
  const LoginInfo now{"10.9.1.100", "02:00:00:00:00:01", "eth1", 3};
  const LoginInfo moved{"10.9.2.100", "02:00:00:00:00:02", "eth2", 4};
  const LoginInfo local{"10.9.1.101", "02:00:00:00:00:01", "", 0};
  const LoginInfo replugged{"10.9.1.100", "02:00:00:00:00:01", "eth1", 9};
  const Result<LoginInfo> gone = std::unexpected(Error{"找不到 Interface 指定的网卡 'eth1'"});
  const struct {
    const char* Name;
    LoginInfo Current;
    Result<LoginInfo> Found;
    std::string LastError;
    bool Uses;
    std::string Line, Error;
  } cases[] = {
      {"nothing changed", now, now, "", false, "", ""},
      {"another adapter", now, moved, "", true,
       "🔄 网络有变化，改用 认证IP=10.9.2.100 | 认证MAC=02:00:00:00:00:02 | 网卡=eth2", ""},
      {"a new lease, no adapter bound", LoginInfo{"10.9.1.100", "02:00:00:00:00:01", "", 0}, local,
       "", true, "🔄 网络有变化，改用 认证IP=10.9.1.101 | 认证MAC=02:00:00:00:00:01", ""},
      {"the adapter went", now, gone, "", false,
       "⚠️ 网络有变化：找不到 Interface 指定的网卡 'eth1'", "找不到 Interface 指定的网卡 'eth1'"},
      {"still gone: said once", now, gone, "找不到 Interface 指定的网卡 'eth1'", false, "",
       "找不到 Interface 指定的网卡 'eth1'"},
      {"back under a new index", now, replugged, "找不到 Interface 指定的网卡 'eth1'", true,
       "🔄 网络有变化，改用 认证IP=10.9.1.100 | 认证MAC=02:00:00:00:00:01 | 网卡=eth1", ""},
      {"back as it was", now, now, "找不到 Interface 指定的网卡 'eth1'", true,
       "🔄 网络已恢复：认证IP=10.9.1.100 | 认证MAC=02:00:00:00:00:01 | 网卡=eth1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const FollowStep step = followStep(c.Current, c.Found, c.LastError);
    EXPECT_EQ(step.Use.has_value(), c.Uses);
    if (step.Use) {
      EXPECT_EQ(*step.Use, *c.Found);
    }
    EXPECT_EQ(step.Line, c.Line);
    EXPECT_EQ(step.Error, c.Error);
  }
}

TEST(LoginInfoTest, RouterModeReturnsTheSettingsAsTheyStand) {
  // Being non-empty is the only condition for router mode. "x" and the blanks are no addresses,
  // and the MACs keep their case and hyphens, so any trimming, checking or rewriting would show up
  // here.
  const struct {
    std::string IP, MAC;
  } cases[] = {{"10.9.88.77", "52:7E:19:C0:3B:D6"}, {"x", "52-7e-19-c0-3b-d6"}, {"  ", " "}};
  for (const auto& c : cases) {
    Config cfg;
    cfg.RouterIP = c.IP;
    cfg.RouterMAC = c.MAC;
    // The resolver is never used in router mode; an unroutable one proves it.
    testing::internal::CaptureStdout();
    const Result<LoginInfo> got = getLoginInfo(cfg, {"0.0.0.0", 0});
    // Reading the output also ends the capture. It comes before the ASSERT below, which leaves the
    // test on failure and would otherwise leave the capture running.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "🌐 使用路由器模式进行认证\n");
    // An ASSERT rather than an EXPECT, because the lines after it dereference the result.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->IP, c.IP);
    EXPECT_EQ(got->MAC, c.MAC);
  }
}

}  // namespace
