#pragma once

#include <string>
#include <string_view>

// The settings, from the command line or from config.txt.
struct Config {
  std::string User;
  std::string Password;
  std::string NetType;  // the carrier as entered, in its own case; empty: campus network
  bool StudentMode = false;
  std::string RouterIP;
  std::string RouterMAC;
  // The network adapter to use, from config.txt only (Interface=): its name
  // or its MAC. Empty: the one the route and the interface list give.
  std::string Interface;

  bool operator==(const Config&) const = default;
};

// True when netType, lower-cased, is "telecom", "unicom" or "cmcc".
bool isKnownCarrier(std::string_view netType);
