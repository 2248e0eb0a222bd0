#include "util/text.h"

#include <algorithm>
#include <iterator>

namespace {

// Both ends belong to the range. The binary search in isPrintable needs the ranges in ascending
// order and without overlap.
struct CodeRange {
  int First;
  int Last;
};

// Covers every Stride-th code point from First to Last, each mapped by adding Delta. With First
// U+0100, Stride 2 and Delta 1, U+0100 and U+0102 are mapped and U+0101 is left alone. Stride must
// not be 0, as it is used as a divisor.
struct LowerRun {
  int First;
  int Last;
  int Stride;
  int Delta;
};

#include "util/unicode_tables.inc"

// The -1 of an invalid byte ends up in the default branch and is no white space, so trimming stops
// there.
bool isWhiteSpace(int r) {
  switch (r) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

int lowerRune(int r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  // Finds the first run that starts after r; the run before it is the only one that can contain r.
  auto it = std::upper_bound(std::begin(kLower), std::end(kLower), r,
                             [](int v, const LowerRun& run) { return v < run.First; });
  // r lies before the first run, and std::prev would leave the table.
  if (it == std::begin(kLower)) return r;
  const LowerRun& run = *std::prev(it);
  if (r > run.Last || (r - run.First) % run.Stride != 0) return r;
  return r + run.Delta;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

// pos must be less than s.size(), as the first byte is read unchecked. The lead byte gives the
// number of continuation bytes, its own payload bits and the smallest value that needs this
// length.
Decoded decodeRune(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned b0 = byte(pos);
  if (b0 < 0x80) return {static_cast<int>(b0), 1};
  std::size_t need;
  int rune;
  int min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, rune = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, rune = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, rune = b0 & 0x07, min = 0x10000;
  } else {
    return {-1, 1};
  }
  // pos + need is the index of the last byte, so a cut-off sequence is caught before it is read.
  if (pos + need >= s.size()) return {-1, 1};
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned b = byte(pos + i);
    // Size stays 1 although more bytes were looked at, so the byte that broke the sequence is
    // decoded in its own right next.
    if ((b & 0xC0) != 0x80) return {-1, 1};
    // For E6 98 AF: 0x6, then 0x198, then 0x662F.
    rune = (rune << 6) | static_cast<int>(b & 0x3F);
  }
  // min catches overlong forms: E0 80 AF yields 0x2F, which is below 0x800.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return {-1, 1};
  return {rune, need + 1};
}

// Does not check r: -1 would take the first branch and append the byte FF, so callers replace it
// first.
void appendRune(std::string& out, int r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// The result points into the caller's text and is valid only as long as that is.
std::string_view trimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decodeRune(text, begin);
    if (!isWhiteSpace(d.Rune)) break;
    begin += d.Size;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence: at most four bytes.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Decoded d = decodeRune(text, start);
    // The sequence must end exactly at end. In "a \xa0" the step back passes the stray A0 and
    // lands on the space, whose size of 1 falls short, so both bytes stay.
    if (start + d.Size != end || !isWhiteSpace(d.Rune)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string toLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeRune(text, i);
    // An invalid byte grows to three bytes here, so the reserved size is a hint and no limit.
    appendRune(out, d.Rune < 0 ? 0xFFFD : lowerRune(d.Rune));
    i += d.Size;
  }
  return out;
}

std::string removeAll(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch != c) out += ch;
  }
  return out;
}

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  if (what.empty()) return text;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

bool isPrintable(int r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), r,
                             [](int v, const CodeRange& range) { return v < range.First; });
  return it != std::begin(kPrintable) && r <= std::prev(it)->Last;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  const auto hex = [&](unsigned value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeRune(text, i);
    const int r = d.Rune;
    if (r < 0) {
      out += "\\x";
      hex(static_cast<unsigned char>(text[i]), 2);
    } else if (r == '"' || r == '\\') {
      // Tested before isPrintable, which would let both characters through unescaped.
      out += '\\';
      out += static_cast<char>(r);
    } else if (isPrintable(r)) {
      out.append(text.substr(i, d.Size));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20 || r == 0x7F) {
            out += "\\x";
            hex(static_cast<unsigned>(r), 2);
          } else if (r < 0x10000) {
            out += "\\u";
            hex(static_cast<unsigned>(r), 4);
          } else {
            out += "\\U";
            hex(static_cast<unsigned>(r), 8);
          }
      }
    }
    i += d.Size;
  }
  out += '"';
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

bool isUnsafeRune(int rune) {
  return rune < 0 || rune < 0x20 || rune == 0x7F || (rune >= 0x80 && rune <= 0x9F) ||
         (rune >= 0x202A && rune <= 0x202E) || (rune >= 0x2066 && rune <= 0x2069) ||
         rune == 0x200E || rune == 0x200F || rune == 0x061C;
}

std::string harmlessLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decodeRune(text, pos);
    if (d.Rune == '\r') {
      out += '\n';
      pos += text.substr(pos + 1).starts_with('\n') ? 2 : 1;
      continue;
    }
    if (d.Rune == '\n' || d.Rune == '\t') {
      out += static_cast<char>(d.Rune);
    } else if (isUnsafeRune(d.Rune)) {
      appendRune(out, 0xFFFD);
    } else {
      out.append(text.substr(pos, d.Size));
    }
    pos += d.Size;
  }
  return out;
}
