/*
 * Asks the Linux kernel about the machine's network over netlink, and uses UDP sockets for
 * questions tied to one destination or device. An interface listing runs two dumps on one socket,
 * links and then addresses, and joins them by interface index, starting over when the kernel says
 * the data moved meanwhile. A route question is answered in two parts: a connected UDP socket
 * shows the local address, and a separate netlink query shows the outgoing interface. These calls
 * open their own sockets and keep no state between calls. ChangeWatch differs: it holds one
 * subscribed socket for its lifetime and empties it each time it is asked.
 */
#include "platform/net.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix_util.h"

namespace {

// NLMSG_OK, without the mix of signed and unsigned that musl's version has.
bool messageFits(const nlmsghdr* h, int left) {
  // The order matters: nlmsg_len may be read only once a whole header is known to be there. A
  // length below the header's own size is refused too, as stepping by it could not move past the
  // message.
  return left >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
         h->nlmsg_len <= static_cast<unsigned>(left);
}

// Copies the bytes out, because attribute pointers lead into a receive buffer that the next read
// overwrites.
std::vector<std::uint8_t> bytesOf(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

// Sends one dump request of `type` and hands every answer message to onMessage.
Result<void> dump(int sock, std::uint16_t type, std::uint32_t seq, bool& interrupted,
                  const std::function<void(const nlmsghdr&)>& onMessage) {
  const char* what = type == RTM_GETLINK ? "netlink RTM_GETLINK" : "netlink RTM_GETADDR";
  struct {
    nlmsghdr Header;
    rtgenmsg Body;
  } request{};
  request.Header.nlmsg_len = sizeof request;
  request.Header.nlmsg_type = type;
  request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.Header.nlmsg_seq = seq;
  request.Body.rtgen_family = AF_UNSPEC;
  if (::send(sock, &request, sizeof request, 0) < 0) return osError(what, errno);

  // One datagram carries many messages, and a dump spans as many datagrams as it needs; only
  // NLMSG_DONE ends it well.
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(sock, &msg, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError(what, errno);
    }
    // The cut-off part of a datagram is lost, so going on would give a listing that silently lacks
    // entries.
    if ((msg.msg_flags & MSG_TRUNC) != 0) return osError(what, EMSGSIZE);
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); messageFits(h, left);
         h = NLMSG_NEXT(h, left)) {
      // Both dumps of a listing share the socket; the sequence number keeps answers to one from
      // being taken for the other's.
      if (h->nlmsg_seq != seq) continue;
      // Looked at before the type, so that the mark also counts on the closing message. It is only
      // ever set here, never cleared, so one flag can serve both dumps.
      if ((h->nlmsg_flags & NLM_F_DUMP_INTR) != 0) interrupted = true;
      if (h->nlmsg_type == NLMSG_DONE) return {};
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        // The kernel sends errno values negated. Zero would be a plain acknowledgement, which is
        // no answer to a dump, hence EPROTO.
        return osError(what, e->error < 0 ? -e->error : EPROTO);
      }
      onMessage(*h);
    }
  }
}

// Attributes of one message, after its fixed part of `fixed` bytes.
template <class F>
void eachAttribute(const nlmsghdr& h, std::size_t fixed, F&& f) {
  const auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(NLMSG_DATA(&h)) +
                                                  NLMSG_ALIGN(fixed));
  // For an address message of 40 bytes, the header takes 16 and ifaddrmsg 8, which leaves 16: room
  // for two IPv4 attributes of 8 bytes each. Callers check first that the fixed part is there, so
  // this does not go below zero.
  int left = static_cast<int>(h.nlmsg_len) - static_cast<int>(NLMSG_LENGTH(fixed));
  for (; RTA_OK(a, left); a = RTA_NEXT(a, left)) f(*a);
}

// Links, then addresses, each attributed to its interface by index, not by
// name: an IPv4 address's label can be anything.
Result<std::vector<InterfaceRecord>> listOnce(bool& interrupted) {
  UniqueFd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (sock.get() < 0) return osError("netlink socket", errno);
  std::map<int, InterfaceRecord> byIndex;  // ordered by interface index

  Result<void> links = dump(sock.get(), RTM_GETLINK, 1, interrupted, [&](const nlmsghdr& h) {
    if (h.nlmsg_type != RTM_NEWLINK || h.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&h));
    InterfaceRecord& rec = byIndex[info->ifi_index];
    rec.Index = info->ifi_index;
    rec.Up = (info->ifi_flags & IFF_UP) != 0;
    // IFF_RUNNING follows the operational state: a carrier, not dormant.
    rec.Running = (info->ifi_flags & IFF_RUNNING) != 0;
    rec.Loopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
    eachAttribute(h, sizeof(ifinfomsg), [&](const rtattr& a) {
      if (a.rta_type == IFLA_IFNAME) {
        rec.Name = std::string(static_cast<const char*>(RTA_DATA(&a)));
      } else if (a.rta_type == IFLA_ADDRESS) {
        rec.HardwareAddr = bytesOf(RTA_DATA(&a), RTA_PAYLOAD(&a));
      }
    });
  });
  if (!links) return std::unexpected(links.error());

  Result<void> addrs = dump(sock.get(), RTM_GETADDR, 2, interrupted, [&](const nlmsghdr& h) {
    if (h.nlmsg_type != RTM_NEWADDR || h.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
    const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&h));
    // Looked up with find, since operator[] would add a nameless interface for an unknown index.
    const auto rec = byIndex.find(static_cast<int>(info->ifa_index));
    if (rec == byIndex.end()) return;  // an interface that came after the link dump
    // The family fixes the address length; a size of 0 marks a family that is not listed.
    const std::size_t size = info->ifa_family == AF_INET ? 4 : info->ifa_family == AF_INET6 ? 16 : 0;
    if (size == 0) return;
    std::vector<std::uint8_t> local, address;
    eachAttribute(h, sizeof(ifaddrmsg), [&](const rtattr& a) {
      // Guards the fixed-size copies below. Length alone does not make an address, as a short
      // label can also fill 4 bytes, so the type is checked as well.
      if (RTA_PAYLOAD(&a) != size) return;
      if (a.rta_type == IFA_LOCAL) local = bytesOf(RTA_DATA(&a), size);
      if (a.rta_type == IFA_ADDRESS) address = bytesOf(RTA_DATA(&a), size);
    });
    // On a point-to-point link IFA_ADDRESS is the peer's; IFA_LOCAL is ours.
    std::vector<std::uint8_t>& ip = local.empty() ? address : local;
    if (!ip.empty()) rec->second.Addresses.push_back({std::move(ip), true});
  });
  if (!addrs) return std::unexpected(addrs.error());

  std::vector<InterfaceRecord> out;
  out.reserve(byIndex.size());
  // The map's order carries over, which gives the index order that listInterfaces promises.
  for (auto& [index, rec] : byIndex) out.push_back(std::move(rec));
  return out;
}

// ip:port as a socket address; `peer` names it in the error.
Result<sockaddr_in> peerAddress(const std::string& ip, std::uint16_t port, const std::string& peer) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // Takes dotted decimal only; a host name fails here and is never looked up.
  if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    return fail("connect " + peer + ": not a numeric IPv4 address");
  }
  return addr;
}

// The interface the main routes send traffic to `dst` through, by a
// netlink route query; 0 where it cannot be told.
int routeInterface(const in_addr& dst) {
  UniqueFd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (sock.get() < 0) return 0;
  struct {
    nlmsghdr Header;
    rtmsg Body;
    char Attributes[64];
  } request{};
  request.Header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.Header.nlmsg_type = RTM_GETROUTE;
  request.Header.nlmsg_flags = NLM_F_REQUEST;
  request.Header.nlmsg_seq = 1;
  request.Body.rtm_family = AF_INET;
  // All 32 bits count: the question is about this one address, not a network.
  request.Body.rtm_dst_len = 32;
  auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                      NLMSG_ALIGN(request.Header.nlmsg_len));
  a->rta_type = RTA_DST;
  a->rta_len = RTA_LENGTH(sizeof dst);
  std::memcpy(RTA_DATA(a), &dst, sizeof dst);
  // The length grows once the attribute is in place: 16 + 12 = 28 bytes of header and rtmsg, which
  // is also where the attribute starts, then 4 + 4 = 8 for it, 36 in all. The unused rest of
  // Attributes is not sent.
  request.Header.nlmsg_len = NLMSG_ALIGN(request.Header.nlmsg_len) + RTA_ALIGN(a->rta_len);
  if (::send(sock.get(), &request, request.Header.nlmsg_len, 0) < 0) return 0;
  char buffer[4096];
  const ssize_t n = ::recv(sock.get(), buffer, sizeof buffer, 0);
  int left = static_cast<int>(n);
  for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); n > 0 && messageFits(h, left);
       h = NLMSG_NEXT(h, left)) {
    // An error answer is passed over here too, and so ends as 0.
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) continue;
    int index = 0;
    eachAttribute(*h, sizeof(rtmsg), [&](const rtattr& at) {
      if (at.rta_type == RTA_OIF && RTA_PAYLOAD(&at) == sizeof(int)) {
        std::memcpy(&index, RTA_DATA(&at), sizeof index);
      }
    });
    // The first route message decides; without an RTA_OIF attribute the index is still 0.
    return index;
  }
  return 0;
}

}  // namespace

namespace net {

Result<RouteSource> routeToward(const std::string& ip, std::uint16_t port) {
  // Goes first because it also checks that ip is numeric, so the conversion below needs no check
  // of its own.
  Result<std::string> local = localAddressToward(ip, port);
  if (!local) return std::unexpected(local.error());
  in_addr dst{};
  ::inet_pton(AF_INET, ip.c_str(), &dst);
  return RouteSource{std::move(*local), routeInterface(dst)};
}

Result<void> checkDeviceBinding(const std::string& device) {
  // The binding is tried on a socket of its own that sends nothing, so the answer has no effect on
  // later requests.
  UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return osError("socket", errno);
  if (::setsockopt(sock.get(), SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                   static_cast<socklen_t>(device.size())) != 0) {
    return osError("SO_BINDTODEVICE " + device, errno);
  }
  return {};
}

// Speaks for the platform only; whether this process may bind to a given device is for
// checkDeviceBinding to find out.
bool canBindRequests() { return true; }

Result<std::string> exchangeDatagram(const std::string& ip, std::uint16_t port,
                                     const std::string& device, std::string_view request,
                                     std::chrono::steady_clock::time_point deadline) {
  const std::string peer = "udp " + ip + ":" + std::to_string(port);
  const Result<sockaddr_in> addr = peerAddress(ip, port, peer);
  if (!addr) return std::unexpected(addr.error());
  // Non-blocking, because poll can report a datagram that the kernel then drops for a bad
  // checksum; a blocking recv would wait on past the deadline.
  UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.get() < 0) return osError("socket " + peer, errno);
  // Bound before connect, so that the route is already chosen for this device.
  if (::setsockopt(sock.get(), SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                   static_cast<socklen_t>(device.size())) != 0) {
    return osError("SO_BINDTODEVICE " + device, errno);
  }
  // Once connected, the socket takes datagrams from this peer only, and ICMP errors come back as
  // errno values.
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return osError("connect " + peer, errno);
  }
  if (::send(sock.get(), request.data(), request.size(), 0) < 0) return osError("send " + peer, errno);
  char buffer[4096];
  for (;;) {
    // Worked out anew on each pass, so that interruptions do not extend the wait: with 250 ms to
    // go and a signal after 100, the next poll gets about 150. Less than a whole millisecond
    // rounds down to 0 and counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("recv " + peer + ": timed out");
    pollfd p{sock.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return osError("poll " + peer, errno);
    if (ready <= 0) continue;
    const ssize_t n = ::recv(sock.get(), buffer, sizeof buffer, 0);
    // Zero is a valid result: an empty datagram is an answer, not an end of stream.
    if (n >= 0) return std::string(buffer, static_cast<std::size_t>(n));
    // ECONNREFUSED: nothing listens there (an ICMP answer).
    if (errno != EAGAIN && errno != EINTR) return osError("recv " + peer, errno);
  }
}

ChangeWatch::ChangeWatch() {
  handle_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (handle_ < 0) return;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  // The kernel sends unasked-for news only for the groups joined here.
  addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
  if (::bind(static_cast<int>(handle_), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(static_cast<int>(handle_));
    // Keeps the destructor from closing the descriptor again, and makes changed() answer true from
    // then on.
    handle_ = -1;
  }
}

ChangeWatch::~ChangeWatch() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool ChangeWatch::changed() {
  // Without the socket nothing can be told: then every call says "maybe".
  if (handle_ < 0) return true;
  bool any = false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(handle_), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      // Reads on until the queue is empty, so a burst of events gives one true and not one per
      // call. The contents are not looked at, so it does no harm if a long message is cut to the
      // buffer.
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // ENOBUFS: more came than the socket could hold; something did change.
    return any || (n < 0 && errno == ENOBUFS);
  }
}

Result<std::string> localAddressToward(const std::string& ip, std::uint16_t port) {
  const std::string peer = "udp " + ip + ":" + std::to_string(port);
  const Result<sockaddr_in> addr = peerAddress(ip, port, peer);
  if (!addr) return std::unexpected(addr.error());
  UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return osError("socket " + peer, errno);
  // Connecting a UDP socket sends nothing: the kernel only picks the route
  // and with it the local address.
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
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
  // A dump that the kernel marks as interrupted (an interface came or went
  // meanwhile) is taken again.
  for (int attempt = 0;; ++attempt) {
    bool interrupted = false;
    Result<std::vector<InterfaceRecord>> list = listOnce(interrupted);
    // Attempts 0, 1 and 2 make three at most; the third list is returned even if interrupted, so
    // constant change cannot hold the caller here. An error is returned at once, without another
    // try.
    if (!list || !interrupted || attempt == 2) return list;
  }
}

}  // namespace net
