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
    case Look::Fault: return {0x7A, 0x4A, 0x2A};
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
    case Look::Fault:
      // Two bars: paused, nothing is sent.
      return fromSegment(x, y, 0.39, 0.3, 0.39, 0.7) < w * 0.9 ||
             fromSegment(x, y, 0.61, 0.3, 0.61, 0.7) < w * 0.9;
  }
  return false;
}

}  // namespace

TrayView trayView(const Face& face) {
  const std::string tip = face.Advice.empty() ? face.Text : face.Text + "\n" + face.Advice;
  return {face.Shape, fit(harmlessLines(tip), kTipUnits)};
}

namespace {

TrayNotice noticeOf(const Face& face, std::string_view title, bool warning) {
  const std::string text = face.Advice.empty() ? face.Text : face.Text + "\n" + face.Advice;
  return TrayNotice{fit(harmlessLines(title), kNoticeTitleUnits), fit(harmlessLines(text), kNoticeUnits),
                    warning};
}

// A refusal's title, without "仍然断网：": what the portal's answer came to.
std::string refusalTitle(const Face& face) {
  constexpr std::string_view kStill = "仍然断网：";
  return face.Title.starts_with(kStill) ? face.Title.substr(kStill.size()) : face.Title;
}

bool inOutage(Look look) { return look == Look::Offline || look == Look::Refused; }

}  // namespace

TrayTeller::Turn TrayTeller::next(const Face& now) {
  Turn turn;
  // Within one outage a refusal, once seen, stands until the outage ends:
  // a portal that refuses one login and drops the next is still refusing.
  const bool firstRefusal = now.Shape == Look::Refused && !refused_;
  if (now.Shape == Look::Refused) {
    refused_ = now;
  } else if (!inOutage(now.Shape)) {
    refused_.reset();
  }
  const Face shown = now.Shape == Look::Offline && refused_ ? *refused_ : now;
  turn.View = trayView(shown);
  // A stop said only once it has lasted two ticks: a restart is no news.
  if (shown.Shape == Look::Stopped) {
    if (++stoppedTicks_ == 2 && (!before_ || before_->Shape != Look::Stopped)) {
      turn.Notice = noticeOf(shown, shown.Title, true);
      before_ = shown;
    }
    return turn;
  }
  stoppedTicks_ = 0;
  if (firstRefusal) {
    turn.Notice = noticeOf(shown, refusalTitle(shown), true);
  } else if (!before_) {
    // At the start, what the user has to act on.
    if (shown.Shape == Look::Settings || shown.Shape == Look::Fault) {
      turn.Notice = noticeOf(shown, shown.Title, true);
    }
  } else if (before_->Shape != shown.Shape) {
    switch (shown.Shape) {
      case Look::Online:
        // The end of the night is no news.
        if (before_->Shape != Look::Quiet) turn.Notice = noticeOf(shown, "已连上外网", false);
        break;
      case Look::Offline:
        if (before_->Shape == Look::Online) turn.Notice = noticeOf(shown, "断网了，正在重新登录", true);
        break;
      case Look::Settings:
      case Look::Fault:
        turn.Notice = noticeOf(shown, shown.Title, true);
        break;
      case Look::Refused:
      case Look::Stopped:
      case Look::Quiet:
        break;
    }
  }
  before_ = shown;
  return turn;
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
