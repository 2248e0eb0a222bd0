#include "util/log_lines.h"

#include <cstdio>

std::string stampText(const Stamp& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d ", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second);
  return buffer;
}

std::string stampLines(std::string_view text, const Stamp& t, bool& atLineStart) {
  const std::string stamp = stampText(t);
  std::string out;
  out.reserve(text.size() + stamp.size());
  for (const char c : text) {
    if (atLineStart) out += stamp;
    out += c;
    atLineStart = c == '\n';
  }
  return out;
}

bool rotateBefore(std::uint64_t size, std::uint64_t adding, std::uint64_t limit) {
  return size > 0 && size + adding > limit;
}
