#include "tray/tray.h"

#include <algorithm>
#include <cmath>

#include "util/text.h"

namespace {

// UTF-16 units of a code point.
std::size_t units(int rune) { return rune > 0xFFFF ? 2 : 1; }

// `text` cut to `limit` UTF-16 units, with "…" where it was cut.
std::string fit(std::string_view text, std::size_t limit) {
  std::size_t total = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decodeRune(text, pos);
    total += units(d.Rune);
    pos += d.Size;
  }
  if (total <= limit) return std::string(text);
  std::string out;
  std::size_t used = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decodeRune(text, pos);
    if (used + units(d.Rune) > limit - 1) break;
    used += units(d.Rune);
    out.append(text.substr(pos, d.Size));
    pos += d.Size;
  }
  return out + "…";
}

// Where (x, y) lies from the segment a-b, in pixels.
double fromSegment(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

struct Colour {
  std::uint8_t R, G, B;
};

Colour colourOf(Look look) {
  switch (look) {
    case Look::Online: return {0x1E, 0x8E, 0x3E};
    case Look::Offline: return {0xD9, 0x7A, 0x00};
    case Look::Refused: return {0xC6, 0x28, 0x28};
    case Look::Quiet: return {0x3A, 0x4E, 0x9C};
    case Look::Settings: return {0x8E, 0x24, 0xAA};
    case Look::Stopped: break;
  }
  return {0x6E, 0x6E, 0x6E};
}

// Whether (x, y), in units of the badge (0..1 across), is part of the
// look's white sign.
bool inSign(Look look, double x, double y) {
  const double w = 0.11;  // half the stroke
  switch (look) {
    case Look::Online:
      return fromSegment(x, y, 0.27, 0.52, 0.43, 0.68) < w || fromSegment(x, y, 0.43, 0.68, 0.74, 0.34) < w;
    case Look::Offline:
      for (const double cx : {0.27, 0.5, 0.73}) {
        if (std::hypot(x - cx, y - 0.5) < 0.095) return true;
      }
      return false;
    case Look::Refused:
      return fromSegment(x, y, 0.31, 0.31, 0.69, 0.69) < w || fromSegment(x, y, 0.69, 0.31, 0.31, 0.69) < w;
    case Look::Quiet:
      return std::hypot(x - 0.5, y - 0.5) < 0.3 && std::hypot(x - 0.62, y - 0.4) > 0.25;
    case Look::Settings:
      return fromSegment(x, y, 0.5, 0.24, 0.5, 0.56) < w || std::hypot(x - 0.5, y - 0.75) < 0.085;
    case Look::Stopped:
      return fromSegment(x, y, 0.28, 0.5, 0.72, 0.5) < w;
  }
  return false;
}

}  // namespace

TrayView trayView(const Face& face) {
  const std::string tip = face.Advice.empty() ? face.Text : face.Text + "\n" + face.Advice;
  return {face.Shape, fit(harmlessLines(tip), kTipUnits)};
}

std::optional<TrayNotice> trayNotice(const std::optional<Face>& before, const Face& now) {
  const auto notice = [&](std::string_view title, bool warning) {
    const std::string text = now.Advice.empty() ? now.Text : now.Text + "\n" + now.Advice;
    return TrayNotice{fit(harmlessLines(title), kNoticeTitleUnits),
                      fit(harmlessLines(text), kNoticeUnits), warning};
  };
  // At the start, only what the user has to act on.
  if (!before) {
    if (now.Shape != Look::Settings) return std::nullopt;
    return notice(now.Title, true);
  }
  if (before->Shape == now.Shape) return std::nullopt;
  switch (now.Shape) {
    case Look::Online:
      // The end of the night is no news.
      if (before->Shape == Look::Quiet) return std::nullopt;
      return notice("已连上外网", false);
    case Look::Offline:
      if (before->Shape != Look::Online) return std::nullopt;
      return notice("断网了，正在重新登录", true);
    case Look::Refused:
      return notice("登录没有成功", true);
    case Look::Settings:
    case Look::Stopped:
      return notice(now.Title, true);
    case Look::Quiet:
      break;
  }
  return std::nullopt;
}

std::vector<std::uint32_t> iconPixels(Look look, int size) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(std::max(size, 0)) *
                                    static_cast<std::size_t>(std::max(size, 0)));
  if (size <= 0) return pixels;
  const Colour c = colourOf(look);
  constexpr int kSamples = 4;  // per side of a pixel: smooth edges
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int badge = 0, sign = 0, rim = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) / size;
          const double y = (py + (sy + 0.5) / kSamples) / size;
          const double r = std::hypot(x - 0.5, y - 0.5);
          if (r > 0.48) continue;
          ++badge;
          if (r > 0.48 - 1.0 / size) ++rim;  // a darker edge, seen on light and dark taskbars
          else if (inSign(look, x, y)) ++sign;
        }
      }
      if (badge == 0) continue;
      const double n = badge;
      const auto mix = [&](std::uint8_t base) {
        const double white = sign / n, dark = rim / n;
        const double v = base * (1 - white - dark) + 255 * white + base * 0.55 * dark;
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
      };
      const auto alpha = static_cast<std::uint32_t>(std::lround(255.0 * badge / (kSamples * kSamples)));
      pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(size) + static_cast<std::size_t>(px)] =
          alpha << 24 | mix(c.R) << 16 | mix(c.G) << 8 | mix(c.B);
    }
  }
  return pixels;
}
