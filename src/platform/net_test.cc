/*
 * Checks the net functions against the running system, using only loopback so that no outside
 * network is needed.
 */
#include "platform/net.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Nothing has to listen on the port, as connecting only selects a route.
TEST(NetTest, LocalAddressTowardLoopback) {
  // Connecting a UDP socket sends nothing; loopback keeps it on this machine.
  const Result<std::string> ip = net::localAddressToward("127.0.0.1", 9);
  ASSERT_TRUE(ip.has_value()) << ip.error().Message;
  EXPECT_EQ(*ip, "127.0.0.1");
}

// A name that normally resolves shows that no lookup takes place.
TEST(NetTest, LocalAddressNeedsANumericAddress) {
  const Result<std::string> ip = net::localAddressToward("localhost", 9);
  ASSERT_FALSE(ip.has_value());
  EXPECT_EQ(ip.error().Message, "connect udp localhost:9: not a numeric IPv4 address");
}

TEST(NetTest, ListsTheLoopbackInterface) {
  const Result<std::vector<InterfaceRecord>> list = net::listInterfaces();
  ASSERT_TRUE(list.has_value()) << list.error().Message;
  const auto lo = std::find_if(list->begin(), list->end(),
                               [](const InterfaceRecord& r) { return r.Loopback; });
  // Must stop the test here: lo is dereferenced next.
  ASSERT_NE(lo, list->end());
  EXPECT_TRUE(lo->Up);
  // Loopback may hold further addresses, such as IPv6 ones, so one match in any position is
  // enough.
  const AddressEntry want{{127, 0, 0, 1}, true};
  EXPECT_TRUE(std::any_of(lo->Addresses.begin(), lo->Addresses.end(), [&](const AddressEntry& a) {
    return a.IP == want.IP && a.HasMask;
  }));
}

}  // namespace
