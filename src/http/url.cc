/*
 * Takes URLs apart, puts them together and resolves references against a base URL. splitURI
 * carries most of it: resolveReference splits both URLs, combines the parts and passes them to
 * joinURI, while hostOf and portOf go on to splitAuthority. An absent part and an empty one are
 * kept apart, so "/x?" keeps its question mark through a split and a join. What cannot be found
 * comes back as an empty string, nullopt or port 0, and the caller has to deal with it.
 */
#include "http/url.h"

#include <algorithm>
#include <cctype>

#include "util/text.h"

namespace http {

namespace {

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view in) {
  // Segments move from in to out, and each ".." drops the last one in out. For "/a/b/../c", out
  // holds /a/b, loses /b and ends as /a/c.
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const std::size_t slash = out.rfind('/');
      // With nothing left to drop, the ".." has no effect: /../x becomes /x.
      out.erase(slash == std::string::npos ? 0 : slash);
      // The replacement "/" is a view of a literal; keep going from it.
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search starts at 1 to step over the slash that leads the segment itself.
      const std::size_t next = in.find('/', 1);
      const std::size_t n = next == std::string_view::npos ? in.size() : next;
      out.append(in.substr(0, n));
      in.remove_prefix(n);
    }
  }
  return out;
}

// RFC 3986, section 5.2.3.
std::string merge(const URIParts& base, std::string_view path) {
  if (base.Authority && base.Path.empty()) return "/" + std::string(path);
  const std::size_t slash = base.Path.rfind('/');
  if (slash == std::string::npos) return std::string(path);
  return base.Path.substr(0, slash + 1) + std::string(path);
}

}  // namespace

URIParts splitURI(std::string_view s) {
  URIParts p;
  // scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) before the first ":"
  const std::size_t colon = s.find_first_of(":/?#");
  if (colon != std::string_view::npos && colon > 0 && s[colon] == ':' &&
      std::isalpha(static_cast<unsigned char>(s[0])) &&
      std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      })) {
    p.Scheme = std::string(s.substr(0, colon));
    s.remove_prefix(colon + 1);
  }
  // The order of the cuts matters: a fragment may contain "?", and a query may contain slashes, so
  // both are gone before the authority and path are told apart.
  if (const std::size_t hash = s.find('#'); hash != std::string_view::npos) {
    p.Fragment = std::string(s.substr(hash + 1));
    s = s.substr(0, hash);
  }
  if (const std::size_t q = s.find('?'); q != std::string_view::npos) {
    p.Query = std::string(s.substr(q + 1));
    s = s.substr(0, q);
  }
  if (s.starts_with("//")) {
    const std::size_t end = s.find('/', 2);
    p.Authority = std::string(s.substr(2, end == std::string_view::npos ? end : end - 2));
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
  }
  p.Path = std::string(s);
  return p;
}

std::string joinURI(const URIParts& p) {
  std::string out;
  if (p.Scheme) out += *p.Scheme + ":";
  if (p.Authority) out += "//" + *p.Authority;
  out += p.Path;
  if (p.Query) out += "?" + *p.Query;
  if (p.Fragment) out += "#" + *p.Fragment;
  return out;
}

std::string resolveReference(std::string_view base, std::string_view reference) {
  const URIParts b = splitURI(base);
  const URIParts r = splitURI(reference);
  URIParts t;
  if (r.Scheme) {
    t = r;
    t.Path = removeDotSegments(r.Path);
  } else {
    t.Scheme = b.Scheme;
    if (r.Authority) {
      t.Authority = r.Authority;
      t.Path = removeDotSegments(r.Path);
      t.Query = r.Query;
    } else {
      t.Authority = b.Authority;
      if (r.Path.empty()) {
        t.Path = b.Path;
        t.Query = r.Query ? r.Query : b.Query;
      } else {
        t.Path = removeDotSegments(r.Path.starts_with('/') ? r.Path : merge(b, r.Path));
        t.Query = r.Query;
      }
    }
    t.Fragment = r.Fragment;
  }
  return joinURI(t);
}

// Works byte by byte, so a blank becomes %20 and é in UTF-8 becomes %C3%A9. The percent sign is
// left alone, which keeps parts that are already escaped from being escaped twice.
std::string escapeLocation(std::string_view location) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : location) {
    // A plain char may be negative from 0x80 on, and its upper half would then be no valid index
    // into kHex.
    const auto b = static_cast<unsigned char>(ch);
    if (b <= 0x20 || b >= 0x7F || b == '"' || b == '<' || b == '>' || b == '\\' || b == '^' ||
        b == '`' || b == '{' || b == '|' || b == '}') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string schemeOf(std::string_view url) {
  const URIParts p = splitURI(url);
  return p.Scheme ? asciiLower(*p.Scheme) : std::string();
}

// The last "@" ends the user information, so an earlier one stays part of it: u@x:p@h has the host
// h. Brackets are stripped from an IPv6 host, and the port is looked for only behind the closing
// one; without that, the rest is all host and there is no port.
AuthorityParts splitAuthority(std::string_view authority) {
  AuthorityParts a;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    a.UserInfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::size_t hostEnd = authority.find(':');
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    a.Host = std::string(authority.substr(1, close == std::string_view::npos ? close : close - 1));
    hostEnd = close == std::string_view::npos ? close : authority.find(':', close);
  } else {
    a.Host = std::string(authority.substr(0, hostEnd));
  }
  // "h:" gives an empty Port, not an absent one; portOf and proxyFor use the default for both.
  if (hostEnd != std::string_view::npos) a.Port = std::string(authority.substr(hostEnd + 1));
  return a;
}

// Decodes in a single pass, so %2540 gives %40 and not "@". A percent sign without two hex digits
// behind it stays as it is.
std::string percentDecode(std::string_view text) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
        hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string hostOf(std::string_view url) {
  const URIParts p = splitURI(url);
  if (!p.Authority) return {};
  return asciiLower(splitAuthority(*p.Authority).Host);
}

// Accepts 1 to 65535. The length is tested first, so stoi gets at most 99999 and cannot throw.
std::optional<std::uint16_t> portNumber(std::string_view text) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int port = std::stoi(std::string(text));
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// 0 means that no port is known: no authority, an unusable port, or none given with a scheme other
// than http and https. portNumber never yields 0, so no port in a no_proxy entry equals it.
int portOf(std::string_view url) {
  const URIParts p = splitURI(url);
  if (!p.Authority) return 0;
  const AuthorityParts a = splitAuthority(*p.Authority);
  if (!a.Port || a.Port->empty()) {
    const std::string scheme = p.Scheme ? asciiLower(*p.Scheme) : std::string();
    return scheme == "http" ? 80 : scheme == "https" ? 443 : 0;
  }
  return portNumber(*a.Port).value_or(0);
}

// The result is a view into url, whose text must outlive it. Without a "#", find gives npos and
// substr keeps everything.
std::string_view withoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

}  // namespace http
