#include "platform/net.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix_util.h"

namespace {


std::vector<std::uint8_t> bytesOf(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

}  // namespace

namespace net {

Result<std::string> localAddressToward(const std::string& ip, std::uint16_t port) {
  const std::string peer = "udp " + ip + ":" + std::to_string(port);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    return fail("connect " + peer + ": not a numeric IPv4 address");
  }
  UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return osError("socket " + peer, errno);
  // Connecting a UDP socket sends nothing: the kernel only picks the route
  // and with it the local address.
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return osError("connect " + peer, errno);
  }
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    return osError("getsockname " + peer, errno);
  }
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
  return std::string(text);
}

Result<std::vector<InterfaceRecord>> listInterfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return osError("getifaddrs", errno);
  std::map<unsigned, InterfaceRecord> byIndex;  // ordered by interface index
  std::map<std::string, unsigned> indexOf;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // IPv4 aliases come under their label ("eth0:1"); they belong to eth0.
    std::string name = a->ifa_name;
    name = name.substr(0, name.find(':'));
    auto [it, fresh] = indexOf.try_emplace(name, 0);
    if (fresh) {
      it->second = ::if_nametoindex(name.c_str());
      // Interfaces gone since the listing get an index past all real ones.
      if (it->second == 0) it->second = 0x80000000u + static_cast<unsigned>(indexOf.size());
      InterfaceRecord& rec = byIndex[it->second];
      rec.Name = name;
      rec.Up = (a->ifa_flags & IFF_UP) != 0;
      rec.Loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    }
    InterfaceRecord& rec = byIndex[it->second];
    if (a->ifa_addr == nullptr) continue;
    switch (a->ifa_addr->sa_family) {
      case AF_PACKET: {
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        // glibc stores up to 24 address bytes here, past sll_addr's declared 8.
        rec.HardwareAddr = bytesOf(ll->sll_addr, std::min<std::size_t>(ll->sll_halen, 24));
        break;
      }
      case AF_INET: {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        rec.Addresses.push_back({bytesOf(&in->sin_addr, 4), a->ifa_netmask != nullptr});
        break;
      }
      case AF_INET6: {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
        rec.Addresses.push_back({bytesOf(&in6->sin6_addr, 16), a->ifa_netmask != nullptr});
        break;
      }
      default:
        break;
    }
  }
  ::freeifaddrs(list);
  std::vector<InterfaceRecord> out;
  out.reserve(byIndex.size());
  for (auto& [index, rec] : byIndex) out.push_back(std::move(rec));
  return out;
}

}  // namespace net
