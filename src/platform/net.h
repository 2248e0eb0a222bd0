#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

// One address of an interface. HasMask is false for the bare addresses a
// system reports beside the assigned ones (anycast and the like).
struct AddressEntry {
  std::vector<std::uint8_t> IP;  // 4 or 16 bytes
  bool HasMask = false;
};

struct InterfaceRecord {
  std::string Name;
  bool Up = false;
  bool Loopback = false;
  std::vector<std::uint8_t> HardwareAddr;  // any length, possibly empty
  std::vector<AddressEntry> Addresses;     // empty when they could not be listed
  int Index = 0;         // the system's interface index; 0 where unknown
  bool Running = true;   // false: up, but without a carrier (a cable unplugged)
};

// Where the routes send traffic toward an address: the local address they
// pick and the interface they leave by (its Index; 0 where unknown).
struct RouteSource {
  std::string IP;
  int Index = 0;
};

namespace net {

// Connects a UDP socket to ip:port (numeric IPv4; nothing is sent) and returns
// the local address the system chose for it, in dotted decimal. Errs with the
// socket layer's text when the socket cannot be opened or connected.
[[nodiscard]] Result<std::string> localAddressToward(const std::string& ip, std::uint16_t port);

// localAddressToward, and the interface the route leaves by, where the
// system tells (0 otherwise: not an error).
[[nodiscard]] Result<RouteSource> routeToward(const std::string& ip, std::uint16_t port);

// The machine's network interfaces in the system's order (interface index
// order on Linux). Errs when the listing itself fails.
[[nodiscard]] Result<std::vector<InterfaceRecord>> listInterfaces();

// Whether a socket can be bound to the named device (SO_BINDTODEVICE, which
// Linux before 5.7 allows only with CAP_NET_RAW); errs with the system's
// text. Where requests cannot be bound at all (Windows), always fine.
[[nodiscard]] Result<void> checkDeviceBinding(const std::string& device);

// Whether requests can be bound to a device here (Linux: yes; Windows: the
// routes decide).
bool canBindRequests();

// Sends one UDP datagram to ip:port from a socket bound to `device` and
// returns the first datagram that comes back by the deadline. Errs with the
// system's text, or "timed out" at the deadline.
[[nodiscard]] Result<std::string> exchangeDatagram(const std::string& ip, std::uint16_t port,
                                                   const std::string& device,
                                                   std::string_view request,
                                                   std::chrono::steady_clock::time_point deadline);

// Tells when the machine's links, addresses or routes may have changed.
// Not thread-safe.
class ChangeWatch {
 public:
  ChangeWatch();
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // True when something changed since the last call (or may have: events
  // lost, or a system that only tells that time has passed). Never blocks.
  bool changed();

 private:
  long long handle_ = -1;  // POSIX: a netlink socket; Windows: when it last said so
};

}  // namespace net
