#include "http/dns.h"

#include <algorithm>

#include "util/text.h"

namespace http {

namespace {

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeCNAME = 5;
constexpr std::uint16_t kClassIN = 1;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The line's words, up to a "#".
std::vector<std::string_view> words(std::string_view line) {
  line = line.substr(0, line.find('#'));
  std::vector<std::string_view> out;
  for (std::size_t pos = 0; pos < line.size();) {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !isBlank(line[pos])) ++pos;
    if (pos > start) out.push_back(line.substr(start, pos - start));
  }
  return out;
}

template <class F>
void eachLine(std::string_view text, F&& f) {
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    f(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
}

std::uint16_t u16(std::string_view p, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(p[at]) << 8) |
                                    static_cast<unsigned char>(p[at + 1]));
}

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xFF);
}

// The name at `at` in the packet, lower-cased and dotted, following
// compression pointers a bounded number of times; `at` moves past it.
std::optional<std::string> readName(std::string_view p, std::size_t& at) {
  std::string name;
  std::size_t pos = at;
  bool jumped = false;
  for (int hops = 0; hops < 16;) {
    if (pos >= p.size()) return std::nullopt;
    const auto len = static_cast<unsigned char>(p[pos]);
    if (len == 0) {
      if (!jumped) at = pos + 1;
      return name;
    }
    if ((len & 0xC0) == 0xC0) {
      if (pos + 1 >= p.size()) return std::nullopt;
      if (!jumped) at = pos + 2;
      jumped = true;
      pos = u16(p, pos) & 0x3FFF;
      ++hops;
      continue;
    }
    if ((len & 0xC0) != 0 || pos + 1 + len > p.size()) return std::nullopt;
    if (!name.empty()) name += '.';
    name += asciiLower(p.substr(pos + 1, len));
    pos += 1 + len;
    if (name.size() > 255) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool isIPv4Literal(std::string_view text) {
  int parts = 0;
  for (std::size_t pos = 0; pos <= text.size(); ++parts) {
    std::size_t dot = text.find('.', pos);
    if (dot == std::string_view::npos) dot = text.size();
    const std::string_view part = text.substr(pos, dot - pos);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    pos = dot + 1;
  }
  return parts == 4;
}

std::optional<std::string> hostsAddress(std::string_view hosts, std::string_view host) {
  std::optional<std::string> found;
  const std::string wanted = asciiLower(host);
  eachLine(hosts, [&](std::string_view line) {
    if (found) return;
    const std::vector<std::string_view> w = words(line);
    if (w.size() < 2 || !isIPv4Literal(w[0])) return;
    for (std::size_t i = 1; i < w.size(); ++i) {
      if (asciiLower(w[i]) == wanted) {
        found = std::string(w[0]);
        return;
      }
    }
  });
  return found;
}

std::vector<std::string> nameservers(std::string_view resolvConf) {
  std::vector<std::string> out;
  eachLine(resolvConf, [&](std::string_view line) {
    const std::vector<std::string_view> w = words(line.substr(0, line.find(';')));
    if (w.size() >= 2 && w[0] == "nameserver" && isIPv4Literal(w[1])) out.emplace_back(w[1]);
  });
  return out;
}

std::string dnsQuery(std::string_view host, std::uint16_t id) {
  std::string out;
  put16(out, id);
  put16(out, 0x0100);  // a query, recursion desired
  put16(out, 1);       // one question
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  for (std::size_t pos = 0; pos < host.size();) {
    std::size_t dot = host.find('.', pos);
    if (dot == std::string_view::npos) dot = host.size();
    const std::string_view label = host.substr(pos, std::min<std::size_t>(dot - pos, 63));
    out += static_cast<char>(label.size());
    out.append(label);
    pos = dot + 1;
  }
  out += '\0';
  put16(out, kTypeA);
  put16(out, kClassIN);
  return out;
}

Result<std::string> dnsAnswer(std::string_view p, std::uint16_t id, std::string_view host) {
  if (p.size() < 12 || u16(p, 0) != id || (p[2] & 0x80) == 0) {
    return fail("not an answer to this query");
  }
  const int rcode = p[3] & 0x0F;
  if (rcode == 3) return fail("no such name");
  if (rcode != 0) return fail("the name server failed (code " + std::to_string(rcode) + ")");
  const std::uint16_t questions = u16(p, 4), answers = u16(p, 6);
  std::size_t at = 12;
  for (std::uint16_t i = 0; i < questions; ++i) {
    if (!readName(p, at) || at + 4 > p.size()) return fail("a malformed answer");
    at += 4;
  }
  std::vector<std::pair<std::string, std::string>> cnames, addresses;
  for (std::uint16_t i = 0; i < answers; ++i) {
    const std::optional<std::string> name = readName(p, at);
    if (!name || at + 10 > p.size()) return fail("a malformed answer");
    const std::uint16_t type = u16(p, at), cls = u16(p, at + 2), size = u16(p, at + 8);
    at += 10;
    if (at + size > p.size()) return fail("a malformed answer");
    if (cls == kClassIN && type == kTypeA && size == 4) {
      const auto b = [&](std::size_t k) { return std::to_string(static_cast<unsigned char>(p[at + k])); };
      addresses.emplace_back(*name, b(0) + "." + b(1) + "." + b(2) + "." + b(3));
    } else if (cls == kClassIN && type == kTypeCNAME) {
      std::size_t target = at;
      if (const std::optional<std::string> to = readName(p, target)) cnames.emplace_back(*name, *to);
    }
    at += size;
  }
  std::string current = asciiLower(host);
  for (int hops = 0; hops < 8; ++hops) {
    for (const auto& [name, ip] : addresses) {
      if (name == current) return ip;
    }
    const auto next = std::find_if(cnames.begin(), cnames.end(),
                                   [&](const auto& c) { return c.first == current; });
    if (next == cnames.end()) break;
    current = next->second;
  }
  if ((p[2] & 0x02) != 0) return fail("the answer was cut short");
  return fail("no address for the name");
}

std::optional<Result<std::string>> resolveOverLink(const LinkResolver& resolver,
                                                   std::string_view host,
                                                   const std::string& device,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   std::uint16_t id) {
  if (std::optional<std::string> known = hostsAddress(resolver.Hosts, host)) {
    return Result<std::string>(std::move(*known));
  }
  // A stub on this machine (dnsmasq, systemd-resolved) cannot be reached
  // through another link, and would forward by the main routes anyway.
  std::vector<std::string> servers;
  for (const std::string& s : resolver.Nameservers) {
    if (!s.starts_with("127.")) servers.push_back(s);
  }
  if (servers.empty()) return std::nullopt;
  const std::string query = dnsQuery(host, id);
  Result<std::string> last = fail("no name server answered");
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    const auto share = (deadline - now) / static_cast<long>(servers.size() - i);
    Result<std::string> reply = resolver.Exchange(servers[i], device, query, now + share);
    if (!reply) {
      last = std::unexpected(reply.error());
      continue;
    }
    last = dnsAnswer(*reply, id, host);
    // A name the server says does not exist is its answer, not its failure.
    if (last || last.error().Message == "no such name") break;
  }
  if (!last) {
    return Result<std::string>(std::unexpected(
        Error{"Could not resolve host: " + std::string(host) + " (over " + device + "): " +
              last.error().Message}));
  }
  return last;
}

}  // namespace http
