#pragma once

// An icon in the taskbar's notification area, with a tip, notifications
// and a menu (Windows only). What it shows and does is decided above, by
// the handlers.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tray {

// The icon, as its handlers see it.
class Icon {
 public:
  virtual ~Icon() = default;
  // The side of the picture the notification area shows, in pixels.
  virtual int size() const = 0;
  // Shows `pixels` (size() × size(), 0xAARRGGBB, rows from the top) and
  // `tip` (cut to what the system holds); the same again changes nothing.
  // Returns whether the notification area holds them now (it may not be
  // there yet: they are put there when it comes).
  virtual bool show(const std::vector<std::uint32_t>& pixels, std::string_view tip) = 0;
  // A notification (a balloon; a toast on Windows 10 and later). One the
  // notification area cannot take now waits for it.
  virtual void notify(std::string_view title, std::string_view text, bool warning) = 0;
  // Ends run(): the icon goes.
  virtual void quit() = 0;
};

struct MenuItem {
  int Id;
  std::string Text;
};

struct Handlers {
  // At the start, every TickMs, and when the taskbar is made anew (Explorer
  // started again), after the icon is put back.
  std::function<void(Icon&)> Tick;
  // A menu item was chosen (the first one also by a double click).
  std::function<void(Icon&, int id)> Chosen;
  std::vector<MenuItem> Menu;
  unsigned TickMs = 1000;
};

// Runs the icon until a handler quits or the session ends; returns 0, or 1
// at once where an icon named `instance` runs in this session already, 2
// where the system gives it no window.
int run(std::string_view instance, Handlers& handlers);

}  // namespace tray
