#include "http/proxy.h"

#include "http/url.h"
#include "util/text.h"

namespace http {

namespace {

bool excluded(std::string_view noProxy, const std::string& host) {
  while (!noProxy.empty()) {
    const std::size_t comma = noProxy.find(',');
    std::string entry = asciiLower(trimSpace(noProxy.substr(0, comma)));
    noProxy = comma == std::string_view::npos ? std::string_view() : noProxy.substr(comma + 1);
    if (entry == "*") return true;
    if (entry.starts_with('.')) entry.erase(0, 1);
    if (entry.empty()) continue;
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

ProxyEnv proxyEnvFrom(const EnvLookup& lookup) {
  const auto first = [&](std::string_view a, std::string_view b) {
    for (std::string_view name : {a, b}) {
      if (std::optional<std::string> v = lookup(name); v && !v->empty()) return *v;
    }
    return std::string();
  };
  return ProxyEnv{first("http_proxy", "HTTP_PROXY"), first("no_proxy", "NO_PROXY")};
}

std::string proxyFor(const ProxyEnv& env, std::string_view host) {
  const std::string_view value = trimSpace(env.HTTPProxy);
  if (value.empty() || excluded(env.NoProxy, asciiLower(host))) return {};
  // "host:port" is the usual short form of "http://host:port".
  std::string url = value.find("://") == std::string_view::npos ? "http://" + std::string(value)
                                                                : std::string(value);
  // Both systems' clients speak plain HTTP to a proxy; another kind is not used.
  if (schemeOf(url) != "http" || hostOf(url).empty()) return {};
  return url;
}

}  // namespace http
