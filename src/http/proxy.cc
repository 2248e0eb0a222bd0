/*
 * Decides whether a request goes through a proxy, and through which one. proxyEnvFrom reduces the
 * environment to two strings; proxyFor takes them with a URL, lets excluded walk the no_proxy
 * list, and only then splits the proxy value into host, port and credentials. Addresses are
 * compared as bytes, not as text, so different spellings of one address match. IPv4 gives 4 bytes
 * and IPv6 gives 16, and this length keeps the two kinds apart.
 */
#include "http/proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "http/url.h"
#include "util/text.h"

namespace http {

namespace {

using Bytes = std::vector<std::uint8_t>;

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<Bytes> parseIPv4(std::string_view s) {
  Bytes out;
  while (out.size() < 4) {
    const std::size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    // The length is tested before stoi, which therefore sees at most 999 and cannot throw for a
    // number out of range.
    if (!allDigits(part) || part.size() > 3) return std::nullopt;
    const int value = std::stoi(std::string(part));
    if (value > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(value));
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  if (out.size() != 4 || s.find('.') != std::string_view::npos) return std::nullopt;
  return out;
}

// The 16-bit groups of one side of "::"; a dotted IPv4 tail counts as two.
std::optional<std::vector<std::uint16_t>> ipv6Groups(std::string_view s, bool last) {
  std::vector<std::uint16_t> groups;
  // One side of "::" may be empty, as the left one in "::1". An empty part between single colons
  // is refused further down.
  if (s.empty()) return groups;
  while (true) {
    const std::size_t colon = s.find(':');
    const std::string_view part = s.substr(0, colon);
    if (colon == std::string_view::npos && last && part.find('.') != std::string_view::npos) {
      const std::optional<Bytes> v4 = parseIPv4(part);
      if (!v4) return std::nullopt;
      groups.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      groups.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
      return groups;
    }
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (part.empty() || part.size() > 4 || !std::all_of(part.begin(), part.end(), hex)) {
      return std::nullopt;
    }
    groups.push_back(static_cast<std::uint16_t>(std::stoi(std::string(part), nullptr, 16)));
    if (colon == std::string_view::npos) return groups;
    s.remove_prefix(colon + 1);
  }
}

// Splits at the first "::" and fills the gap with zero groups. Without a gap exactly eight groups
// are needed; with one at most seven, so the gap stands for at least one. For "fd00::1", head and
// tail hold one group each and six zeros go between them. A second "::" leaves an empty part in
// the tail, which ipv6Groups rejects.
std::optional<Bytes> parseIPv6(std::string_view s) {
  const std::size_t gap = s.find("::");
  std::optional<std::vector<std::uint16_t>> head, tail;
  if (gap == std::string_view::npos) {
    head = ipv6Groups(s, true);
    tail.emplace();
    if (head && head->size() != 8) return std::nullopt;
  } else {
    // A dotted IPv4 part may only end the address, so it is not accepted before the gap.
    head = ipv6Groups(s.substr(0, gap), false);
    tail = ipv6Groups(s.substr(gap + 2), true);
    if (head && tail && head->size() + tail->size() > 7) return std::nullopt;
  }
  if (!head || !tail) return std::nullopt;
  std::vector<std::uint16_t> all = *head;
  all.resize(8 - tail->size(), 0);
  all.insert(all.end(), tail->begin(), tail->end());
  Bytes out;
  for (const std::uint16_t g : all) {
    out.push_back(static_cast<std::uint8_t>(g >> 8));
    out.push_back(static_cast<std::uint8_t>(g & 0xFF));
  }
  return out;
}

// The address's 4 or 16 bytes; nullopt for anything else (a host name).
std::optional<Bytes> parseIP(std::string_view s) {
  if (s.find(':') != std::string_view::npos) return parseIPv6(s);
  return parseIPv4(s);
}

bool samePrefix(const Bytes& a, const Bytes& b, int bits) {
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    const int mask = bits >= 8 ? 0xFF : (0xFF << (8 - bits)) & 0xFF;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

// One no_proxy entry, lower-cased and trimmed, against the target.
bool matches(std::string_view entry, const std::string& host, int port) {
  if (entry == "*") return true;
  // A port is only told apart from an IPv6 address by brackets, or by the
  // entry having a single colon.
  std::string_view name = entry;
  std::string_view entryPort;
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    name = entry.substr(1, close - 1);
    const std::string_view rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return false;
      entryPort = rest.substr(1);
    }
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    const std::size_t colon = entry.find(':');
    name = entry.substr(0, colon);
    entryPort = entry.substr(colon + 1);
  }
  // An unreadable port gives nullopt, which differs from every number, so the entry matches
  // nothing. An empty one, as in "h:", counts as no port.
  if (!entryPort.empty() && portNumber(entryPort) != port) return false;

  const std::optional<Bytes> target = parseIP(host);
  if (const std::size_t slash = name.find('/'); slash != std::string_view::npos) {
    const std::optional<Bytes> net = parseIP(name.substr(0, slash));
    const std::string_view bits = name.substr(slash + 1);
    if (!net || !target || net->size() != target->size() || !allDigits(bits) || bits.size() > 3) {
      return false;
    }
    const int n = std::stoi(std::string(bits));
    return n <= static_cast<int>(net->size() * 8) && samePrefix(*net, *target, n);
  }
  // An entry that is an address is settled here and is not tried as a domain suffix.
  if (const std::optional<Bytes> ip = parseIP(name)) return target && *ip == *target;

  if (name.starts_with('.')) name.remove_prefix(1);
  if (name.empty()) return false;
  if (host == name) return true;
  // The suffix must start at a dot: miui.com matches connect.rom.miui.com, iui.com does not.
  return host.size() > name.size() && host.ends_with(name) &&
         host[host.size() - name.size() - 1] == '.';
}

bool excluded(std::string_view noProxy, const std::string& host, int port) {
  while (!noProxy.empty()) {
    const std::size_t comma = noProxy.find(',');
    const std::string entry = asciiLower(trimSpace(noProxy.substr(0, comma)));
    noProxy = comma == std::string_view::npos ? std::string_view() : noProxy.substr(comma + 1);
    if (!entry.empty() && matches(entry, host, port)) return true;
  }
  return false;
}

}  // namespace

ProxyEnv proxyEnvFrom(const EnvLookup& lookup) {
  // An empty value falls through to the second name, so an http_proxy set to nothing does not hide
  // HTTP_PROXY.
  const auto first = [&](std::string_view a, std::string_view b) {
    for (std::string_view name : {a, b}) {
      if (std::optional<std::string> v = lookup(name); v && !v->empty()) return *v;
    }
    return std::string();
  };
  return ProxyEnv{first("http_proxy", "HTTP_PROXY"), first("no_proxy", "NO_PROXY")};
}

ProxyServer proxyFor(const ProxyEnv& env, std::string_view url) {
  const std::string_view value = trimSpace(env.HTTPProxy);
  // hostOf gives the host in lower case and without brackets, the form matches compares with its
  // lower-cased entries.
  if (value.empty() || excluded(env.NoProxy, hostOf(url), portOf(url))) return {};
  // "host:port" is the usual short form of "http://host:port".
  const URIParts parts = splitURI(value.find("://") == std::string_view::npos
                                      ? "http://" + std::string(value)
                                      : std::string(value));
  // Both systems' clients speak plain HTTP to a proxy; another kind is not used.
  if (!parts.Scheme || asciiLower(*parts.Scheme) != "http" || !parts.Authority) return {};
  const AuthorityParts a = splitAuthority(*parts.Authority);
  ProxyServer proxy;
  proxy.Host = a.Host;
  // The scheme's port where none is given; libcurl alone would take 1080.
  proxy.Port = 80;
  if (a.Port && !a.Port->empty()) {
    // A port that is given but unusable voids the whole value; falling back to 80 would contact a
    // server nobody named.
    const std::optional<std::uint16_t> port = portNumber(*a.Port);
    if (!port) return {};
    proxy.Port = *port;
  }
  if (proxy.Host.empty()) return {};
  if (a.UserInfo) {
    // The split comes before the decoding, so an encoded colon stays in its half:
    // u%40campus:p%3Ass gives the user u@campus and the password p:ss.
    const std::size_t colon = a.UserInfo->find(':');
    proxy.HasCredentials = true;
    proxy.User = percentDecode(std::string_view(*a.UserInfo).substr(0, colon));
    if (colon != std::string::npos) proxy.Password = percentDecode(a.UserInfo->substr(colon + 1));
  }
  return proxy;
}

}  // namespace http
