#pragma once

#include <cstdint>
#include <string>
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
};

namespace net {

// Connects a UDP socket to ip:port (numeric IPv4; nothing is sent) and returns
// the local address the system chose for it, in dotted decimal. Errs with the
// socket layer's text when the socket cannot be opened or connected.
[[nodiscard]] Result<std::string> localAddressToward(const std::string& ip, std::uint16_t port);

// The machine's network interfaces in the system's order (interface index
// order on Linux). Errs when the listing itself fails.
[[nodiscard]] Result<std::vector<InterfaceRecord>> listInterfaces();

}  // namespace net
