#include "status/redact.h"

#include <algorithm>
#include <cstdint>

#include "util/text.h"

namespace {

constexpr std::string_view kMask = "******";
constexpr std::string_view kEllipsis = "…";
constexpr int kReplacement = 0xFFFD;

// Layers of encoding taken off, one after the other, while one still
// changes the text: an echo of the login query inside JSON inside a page
// is three.
constexpr int kMaxLayers = 4;

// Where a run of a decoded layer's bytes came from in the layer below:
// decoded [At, At + Len) is the escape [From, From + FromLen). Bytes outside
// every escape map one to one, shifted by the escapes before them.
struct Escape {
  std::uint32_t At, Len, From, FromLen;
};

struct Layer {
  std::string Text;
  std::vector<Escape> Escapes;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `digits` hexadecimal digits at text[pos], or -1.
long hexAt(std::string_view text, std::size_t pos, std::size_t digits) {
  if (pos + digits > text.size()) return -1;
  long v = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int h = hexValue(text[pos + i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isScalar(long cp) { return cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// HTML's named references for what a password may hold: ASCII punctuation
// (as HTML5 names it) and the few that older encoders use.
struct Named {
  std::string_view Name;
  int Rune;
};
constexpr Named kNamed[] = {
    {"amp", '&'},     {"AMP", '&'},      {"lt", '<'},        {"LT", '<'},
    {"gt", '>'},      {"GT", '>'},       {"quot", '"'},      {"QUOT", '"'},
    {"apos", '\''},   {"excl", '!'},     {"num", '#'},       {"dollar", '$'},
    {"percnt", '%'},  {"lpar", '('},     {"rpar", ')'},      {"ast", '*'},
    {"midast", '*'},  {"plus", '+'},     {"comma", ','},     {"period", '.'},
    {"sol", '/'},     {"colon", ':'},    {"semi", ';'},      {"equals", '='},
    {"quest", '?'},   {"commat", '@'},   {"lsqb", '['},      {"lbrack", '['},
    {"bsol", '\\'},   {"rsqb", ']'},     {"rbrack", ']'},    {"Hat", '^'},
    {"lowbar", '_'},  {"UnderBar", '_'}, {"grave", '`'},     {"DiacriticalGrave", '`'},
    {"lcub", '{'},    {"lbrace", '{'},   {"verbar", '|'},    {"vert", '|'},
    {"VerticalLine", '|'}, {"rcub", '}'}, {"rbrace", '}'},   {"Tab", '\t'},
    {"NewLine", '\n'}, {"nbsp", 0xA0},
};

constexpr std::size_t kLongestName = 16;

// An HTML character reference at text[pos] ('&'): its character and length.
std::pair<int, std::size_t> entityAt(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    long cp = 0;
    std::size_t digits = 0;
    for (; i < text.size() && digits < 8; ++i, ++digits) {
      const int h = hex ? hexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
      if (h < 0) break;
      cp = cp * (hex ? 16 : 10) + h;
    }
    if (digits == 0 || !isScalar(cp)) return {-1, 0};
    // Browsers take a numeric reference without its ';' too.
    if (i < text.size() && text[i] == ';') ++i;
    return {static_cast<int>(cp), i - pos};
  }
  std::size_t semi = i;
  while (semi < text.size() && semi - i <= kLongestName && isLetter(text[semi])) ++semi;
  if (semi == i || semi >= text.size() || text[semi] != ';') return {-1, 0};
  const std::string_view name = text.substr(i, semi - i);
  for (const Named& n : kNamed) {
    if (n.Name == name) return {n.Rune, semi + 1 - pos};
  }
  return {-1, 0};
}

// A backslash escape at text[pos] ('\\') as JSON and JavaScript write
// them: its character and length.
std::pair<int, std::size_t> backslashAt(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size()) return {-1, 0};
  switch (text[pos + 1]) {
    case '"': case '\\': case '/': case '\'': return {text[pos + 1], 2};
    case 'b': return {'\b', 2};
    case 'f': return {'\f', 2};
    case 'n': return {'\n', 2};
    case 'r': return {'\r', 2};
    case 't': return {'\t', 2};
    case 'x': {
      const long v = hexAt(text, pos + 2, 2);
      return v > 0 && v < 0x80 ? std::pair<int, std::size_t>{static_cast<int>(v), 4}
                               : std::pair<int, std::size_t>{-1, 0};
    }
    case 'u': {
      const long unit = hexAt(text, pos + 2, 4);
      if (unit >= 0xD800 && unit < 0xDC00 && text.substr(pos + 6, 2) == "\\u") {
        const long low = hexAt(text, pos + 8, 4);
        if (low >= 0xDC00 && low < 0xE000) {
          return {static_cast<int>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)), 12};
        }
      }
      return isScalar(unit) ? std::pair<int, std::size_t>{static_cast<int>(unit), 6}
                            : std::pair<int, std::size_t>{-1, 0};
    }
    default: return {-1, 0};
  }
}

// A percent escape at text[pos] ('%'): "%XX" as one byte (-2 - byte), or
// JavaScript's escape() form "%uXXXX" as a character; and its length.
std::pair<int, std::size_t> percentAt(std::string_view text, std::size_t pos) {
  const long byte = hexAt(text, pos + 1, 2);
  if (byte >= 0) return {static_cast<int>(-2 - byte), 3};
  if (pos + 1 < text.size() && text[pos + 1] == 'u') {
    const long unit = hexAt(text, pos + 2, 4);
    if (unit >= 0xD800 && unit < 0xDC00 && text.substr(pos + 6, 2) == "%u") {
      const long low = hexAt(text, pos + 8, 4);
      if (low >= 0xDC00 && low < 0xE000) {
        return {static_cast<int>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)), 12};
      }
    }
    if (isScalar(unit)) return {static_cast<int>(unit), 6};
  }
  return {-1, 0};
}

bool mayEscape(char c) { return c == '%' || c == '&' || c == '\\' || c == '+'; }

// One layer of encoding taken off `in`: percent escapes, HTML references,
// backslash escapes. '+' and ' ' become one (a form's blank), in the
// decoded text and in what is looked for there. False when nothing
// changed.
bool decodeLayer(std::string_view in, Layer& out) {
  out.Text.clear();
  out.Escapes.clear();
  out.Text.reserve(in.size());
  bool changed = false;
  for (std::size_t pos = 0; pos < in.size();) {
    // Most bytes begin no escape: copied a run at a time.
    std::size_t plain = pos;
    while (plain < in.size() && !mayEscape(in[plain])) ++plain;
    out.Text.append(in, pos, plain - pos);
    pos = plain;
    if (pos == in.size()) break;
    const char c = in[pos];
    if (c == '+') {
      out.Text += ' ';
      ++pos;
      changed = true;
      continue;
    }
    const auto [rune, size] =
        c == '%' ? percentAt(in, pos) : c == '&' ? entityAt(in, pos) : backslashAt(in, pos);
    if (size == 0) {
      out.Text += c;
      ++pos;
      continue;
    }
    const std::size_t at = out.Text.size();
    if (rune <= -2) {
      out.Text += static_cast<char>(-2 - rune);
    } else {
      appendRune(out.Text, rune);
    }
    for (std::size_t i = at; i < out.Text.size(); ++i) {
      if (out.Text[i] == '+') out.Text[i] = ' ';
    }
    out.Escapes.push_back({static_cast<std::uint32_t>(at),
                           static_cast<std::uint32_t>(out.Text.size() - at),
                           static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(size)});
    pos += size;
    changed = true;
  }
  return changed;
}

// Where decoded byte `at` came from in the layer below: the first byte of
// its source, or (end) one past its last.
std::size_t below(const std::vector<Escape>& escapes, std::size_t at, bool end) {
  const auto next = std::upper_bound(escapes.begin(), escapes.end(), at,
                                     [](std::size_t a, const Escape& e) { return a < e.At; });
  if (next == escapes.begin()) return at + (end ? 1 : 0);
  const Escape& e = *(next - 1);
  if (at < e.At + e.Len) return end ? e.From + e.FromLen : e.From;
  return at + (end ? 1 : 0) + (e.From + e.FromLen) - (e.At + e.Len);
}

bool isBlank(int rune) {
  return rune == ' ' || rune == '\t' || rune == '\n' || rune == '\r' || rune == '\v' ||
         rune == '\f' || rune == 0x85 || rune == 0x2028 || rune == 0x2029;
}

struct Span {
  std::size_t Begin, End;
};

}  // namespace

Redactor::Redactor(const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    if (s.empty() || std::find(secrets_.begin(), secrets_.end(), s) != secrets_.end()) continue;
    secrets_.push_back(s);
    blended_.push_back(replaceAll(s, "+", " "));
  }
}

std::string Redactor::operator()(std::string_view text) const {
  if (secrets_.empty() || text.empty()) return std::string(text);
  std::vector<Span> hits;
  // Hits in a layer, mapped down through the layers below it to `text`.
  std::vector<std::vector<Escape>> escapes;  // of layers 1, 2, ...
  const auto find = [&](std::string_view layer, const std::vector<std::string>& needles) {
    for (const std::string& needle : needles) {
      for (std::size_t at = layer.find(needle); at != std::string_view::npos;
           at = layer.find(needle, at + 1)) {
        Span s{at, at + needle.size()};
        for (auto e = escapes.rbegin(); e != escapes.rend(); ++e) {
          s = {below(*e, s.Begin, false), below(*e, s.End - 1, true)};
        }
        hits.push_back(s);
      }
    }
  };
  find(text, secrets_);
  Layer current, next;
  std::string_view from = text;
  for (int layer = 1; layer <= kMaxLayers; ++layer) {
    if (!decodeLayer(from, next)) break;
    escapes.push_back(std::move(next.Escapes));
    next.Escapes = {};
    std::swap(current, next);
    from = current.Text;
    find(from, blended_);
  }
  if (hits.empty()) return std::string(text);
  std::sort(hits.begin(), hits.end(), [](const Span& a, const Span& b) { return a.Begin < b.Begin; });
  // Overlapping hits are one; each hit, or run of them, becomes one mask.
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t i = 0; i < hits.size();) {
    std::size_t end = hits[i].End;
    std::size_t j = i + 1;
    while (j < hits.size() && hits[j].Begin < end) end = std::max(end, hits[j++].End);
    out.append(text, pos, hits[i].Begin - pos);
    out += kMask;
    pos = end;
    i = j;
  }
  out.append(text, pos, std::string_view::npos);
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
