/*
 * Builds URL query strings. encodeQuery orders pairs by their raw keys, then sends each key and
 * value through queryEscape, so the only bare "&" and "=" in the result are its own separators.
 */
#include "util/query.h"

#include <algorithm>

std::string queryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, so that a byte such as 0xE5 gives the index 0xE below; a negative char would index
    // outside kHex.
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += ch;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string encodeQuery(std::vector<std::pair<std::string, std::string>> pairs) {
  // std::string compares as unsigned bytes (char_traits<char>::compare).
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += queryEscape(key);
    out += '=';
    out += queryEscape(value);
  }
  return out;
}
