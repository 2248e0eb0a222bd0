#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "http/client.h"

// Where and how login requests go: BaseURL is "http://host:port" of the portal.
struct PortalTarget {
  std::string BaseURL;
  http::Limits Limits;
};

// The MAC lower-cased with every ":" removed; nothing else changes.
std::string normalisedMAC(std::string_view mac);

// User, or User@NetType when NetType is not empty.
std::string portalAccount(const Config& cfg);

// The thirteen-parameter query text of the login request.
std::string loginQuery(const Config& cfg, std::string_view ip, std::string_view mac);

// Sends the login request and prints the outcome: the status line and the body,
// or one failure line. Never fails otherwise and keeps nothing between calls.
// No failure text quotes the request's address, so none shows the password.
// Returns the outcome, for the daemon's status: what was printed is its
// own. `shown`, where given, is what the answer is printed as (a service's
// log masks the account and password a portal may echo).
http::FetchResult login(const Config& cfg, const std::string& ip, const std::string& mac,
                        http::Client& client, const PortalTarget& portal,
                        const std::function<std::string(std::string_view)>& shown = {});
