#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace http {

// The proxy settings the usual environment variables give.
struct ProxyEnv {
  std::string HTTPProxy;  // http_proxy, else HTTP_PROXY; empty: none
  std::string NoProxy;    // no_proxy, else NO_PROXY
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads http_proxy (else HTTP_PROXY) and no_proxy (else NO_PROXY); an empty
// variable counts as unset. No other variable plays a part.
ProxyEnv proxyEnvFrom(const EnvLookup& lookup);

// The proxy for a request to `url`, complete with its port (80 where the
// value names none) and its decoded user information; an empty Host for a
// direct connection: none is set, no_proxy names the target, or the value is
// no plain-HTTP proxy with a usable port. The value may leave out
// "http://". no_proxy is a comma-separated list whose entries are "*",
// host names, domain suffixes (with or without a leading dot), IP addresses
// (IPv6 with or without brackets), address ranges ("10.0.0.0/8",
// "fd00::/8"), and any of the names or addresses with ":port", which then
// matches that port only; case and blanks around the entries do not matter.
ProxyServer proxyFor(const ProxyEnv& env, std::string_view url);

}  // namespace http
