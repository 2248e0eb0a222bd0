#include "status/redact.h"

#include <algorithm>
#include <cstdio>

#include "util/query.h"
#include "util/text.h"

namespace {

constexpr std::string_view kMask = "******";
constexpr std::string_view kEllipsis = "…";
constexpr int kReplacement = 0xFFFD;

std::string lowerHexEscapes(std::string text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%') continue;
    for (std::size_t k = i + 1; k <= i + 2; ++k) {
      if (text[k] >= 'A' && text[k] <= 'F') text[k] = static_cast<char>(text[k] - 'A' + 'a');
    }
  }
  return text;
}

void appendU(std::string& out, unsigned unit, bool upper) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, upper ? "\\u%04X" : "\\u%04x", unit);
  out += buffer;
}

// As a JSON encoder writes a string's content: quotes, backslashes and
// controls escaped; "/" too where `slash`; characters past ASCII as \u
// escapes (UTF-16) where `unicode`, in upper- or lower-case digits.
std::string jsonEscaped(std::string_view text, bool slash, bool unicode, bool upper) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decodeRune(text, pos);
    const std::string_view raw = text.substr(pos, d.Size);
    pos += d.Size;
    if (d.Rune == '"' || d.Rune == '\\' || (slash && d.Rune == '/')) {
      out += '\\';
      out += raw;
    } else if (d.Rune >= 0 && d.Rune < 0x20) {
      appendU(out, static_cast<unsigned>(d.Rune), upper);
    } else if (unicode && d.Rune >= 0x80 && d.Rune < 0x10000) {
      appendU(out, static_cast<unsigned>(d.Rune), upper);
    } else if (unicode && d.Rune >= 0x10000) {
      const unsigned v = static_cast<unsigned>(d.Rune) - 0x10000;
      appendU(out, 0xD800 + (v >> 10), upper);
      appendU(out, 0xDC00 + (v & 0x3FF), upper);
    } else {
      out += raw;
    }
  }
  return out;
}

// As HTML templates escape text: & < > " always, ' as given (or not).
std::string htmlEscaped(std::string_view text, std::string_view apostrophe) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += apostrophe; break;
      default: out += c;
    }
  }
  return out;
}

bool isBlank(int rune) {
  return rune == ' ' || rune == '\t' || rune == '\n' || rune == '\r' || rune == '\v' ||
         rune == '\f' || rune == 0x85 || rune == 0x2028 || rune == 0x2029;
}

}  // namespace

Redactor::Redactor(const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    if (s.empty()) continue;
    const std::string query = queryEscape(s);
    const std::string spaced = replaceAll(query, "+", "%20");
    for (const std::string& form : {
             s, query, lowerHexEscapes(query), spaced, lowerHexEscapes(spaced),
             jsonEscaped(s, false, false, false), jsonEscaped(s, true, false, false),
             jsonEscaped(s, false, true, false), jsonEscaped(s, true, true, false),
             jsonEscaped(s, false, true, true), jsonEscaped(s, true, true, true),
             htmlEscaped(s, "'"), htmlEscaped(s, "&#39;"), htmlEscaped(s, "&#039;"),
             htmlEscaped(s, "&#x27;"),
         }) {
      if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) forms_.push_back(form);
    }
  }
  std::sort(forms_.begin(), forms_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& form : forms_) starts_[static_cast<unsigned char>(form[0])] = true;
}

std::string Redactor::operator()(std::string_view text) const {
  if (forms_.empty()) return std::string(text);
  // One pass, the longest form first at each place: a mask is never
  // searched again, so a secret made of asterisks cannot grow it.
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // Most bytes begin no form (a portal's answer may be a megabyte):
    // copied a run at a time.
    std::size_t plain = pos;
    while (plain < text.size() && !starts_[static_cast<unsigned char>(text[plain])]) ++plain;
    if (plain > pos) {
      out.append(text, pos, plain - pos);
      pos = plain;
      continue;
    }
    const auto hit = std::find_if(forms_.begin(), forms_.end(), [&](const std::string& f) {
      return text.compare(pos, f.size(), f) == 0;
    });
    if (hit == forms_.end()) {
      out += text[pos++];
    } else {
      out += kMask;
      pos += hit->size();
    }
  }
  return out;
}

std::string harmlessLine(std::string_view text, std::size_t maxBytes) {
  std::string out;
  bool blank = false;  // a blank is owed before the next character
  std::size_t fits = 0;  // out's length where a cut still leaves room for "…"
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decodeRune(text, pos);
    pos += d.Size;
    if (isBlank(d.Rune)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    if (isUnsafeRune(d.Rune)) {
      appendRune(out, kReplacement);
    } else {
      out.append(text.substr(pos - d.Size, d.Size));
    }
    if (out.size() + kEllipsis.size() <= maxBytes) fits = out.size();
    if (out.size() > maxBytes) {
      out.resize(fits);
      while (!out.empty() && out.back() == ' ') out.pop_back();
      return out + std::string(kEllipsis);
    }
  }
  return out;
}
