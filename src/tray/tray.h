#pragma once

// What the tray icon shows for a state (its picture, its tip) and when it
// says so in a notification. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "status/face.h"

struct TrayView {
  Look Shape = Look::Stopped;
  std::string Tip;  // at most kTipUnits UTF-16 units

  bool operator==(const TrayView&) const = default;
};

// What the system's tip holds, less its terminating NUL.
inline constexpr std::size_t kTipUnits = 127;

TrayView trayView(const Face& face);

struct TrayNotice {
  std::string Title;  // at most kNoticeTitleUnits UTF-16 units
  std::string Text;   // at most kNoticeUnits
  bool Warning = false;

  bool operator==(const TrayNotice&) const = default;
};

// What the system's notification holds, less the terminating NUL.
inline constexpr std::size_t kNoticeTitleUnits = 63;
inline constexpr std::size_t kNoticeUnits = 255;

// What to say when the state goes from `before` (nullopt: the icon has just
// started) to `now`: only a change of how things stand (offline, online
// again, a refused login with the portal's answer, settings to fill in, the
// service stopped), never a turn that finds things as they were.
std::optional<TrayNotice> trayNotice(const std::optional<Face>& before, const Face& now);

// The icon's picture: a round badge in the look's colour with its own white
// sign (a tick, three dots, a cross, a moon, an exclamation mark, a bar),
// size × size pixels, 0xAARRGGBB (not premultiplied), rows from the top.
std::vector<std::uint32_t> iconPixels(Look look, int size);
