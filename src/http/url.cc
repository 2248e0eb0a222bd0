#include "http/url.h"

#include <algorithm>
#include <cctype>

#include "util/text.h"

namespace http {

namespace {

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view in) {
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
      out.erase(slash == std::string::npos ? 0 : slash);
      // The replacement "/" is a view of a literal; keep going from it.
    } else if (in == "." || in == "..") {
      in = {};
    } else {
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

std::string escapeLocation(std::string_view location) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : location) {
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

std::string hostOf(std::string_view url) {
  const URIParts p = splitURI(url);
  if (!p.Authority) return {};
  std::string_view host = *p.Authority;
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    return asciiLower(host.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  return asciiLower(host.substr(0, host.find(':')));
}

std::string_view withoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

}  // namespace http
