#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The proxy URL for a request to `host` ("http://" put before a bare
// "host:port"), or "" for a
// direct connection: none is set, no_proxy names the host, or the proxy is
// not a plain-HTTP one. no_proxy is a comma-separated list of host names,
// domain suffixes (with or without a leading dot), IP addresses and "*";
// case and blanks around the entries do not matter.
std::string proxyFor(const ProxyEnv& env, std::string_view host);

}  // namespace http
