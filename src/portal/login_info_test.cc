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
const Bytes kCompat = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 5};
const Bytes kIPv6 = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Bytes kMappedLoop = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};

InterfaceRecord iface(Bytes hw, std::vector<AddressEntry> addrs, bool up = true,
                      bool loopback = false) {
  return InterfaceRecord{"if", up, loopback, std::move(hw), std::move(addrs)};
}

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
      {"one-byte hardware address", {iface(Bytes{0x0F}, {{kLAN, true}})}, "0f"},
      {"eight-byte hardware address", {iface(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, {{kLAN, true}})},
       "01:02:03:04:05:06:07:08"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Result<std::string> got = pickMAC(c.Interfaces);
    EXPECT_EQ(got ? *got : got.error().Message, c.Want);
  }
}

TEST(LoginInfoTest, RouterModeReturnsTheSettingsAsTheyStand) {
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
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "🌐 使用路由器模式进行认证\n");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->IP, c.IP);
    EXPECT_EQ(got->MAC, c.MAC);
  }
}

}  // namespace
