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

// What the icon shows and says, tick by tick, of the faces faceOf gives:
// a notification once for each change of how things stand (offline, a
// refused login with the portal's answer, online again, settings to fill
// in, a fault, the service stopped), never for a tick that finds things as
// they were. Within one outage a refusal, once seen, stays the picture,
// the tip and the news, whatever the next logins do. A stop that lasts a
// single tick (a restart) says nothing. At the start, only what the user
// has to act on: a refusal, settings to fill in, a fault, the service
// stopped.
class TrayTeller {
 public:
  struct Turn {
    TrayView View;
    std::optional<TrayNotice> Notice;
  };
  Turn next(const Face& now);

 private:
  std::optional<Face> before_;   // how things stood when last told; none at the start
  std::optional<Face> refused_;  // the outage's latest refusal, while the outage lasts
  int stoppedTicks_ = 0;         // a stop's ticks so far
};

// The icon's picture: a round badge in the look's colour with its own white
// sign (a tick, three dots, a cross, a moon, an exclamation mark, a bar),
// size × size pixels, 0xAARRGGBB (not premultiplied), rows from the top.
std::vector<std::uint32_t> iconPixels(Look look, int size);
