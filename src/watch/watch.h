#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "config/config.h"
#include "http/client.h"
#include "platform/clock.h"
#include "util/stamp.h"

// True on Monday to Friday from 00:00 up to 06:00.
bool isQuietWindow(const LocalTime& t);

// When the quiet window that `local` (the local time at `now`, seconds
// since 1970) lies in ends: 06:00:00 that day.
std::int64_t quietWindowEnd(std::int64_t now, const Stamp& local);

// The effects a turn of the watch may have, in the order the loop uses them.
struct WatchSteps {
  std::function<LocalTime()> Now;          // read only in student mode
  std::function<bool()> IsNetworkOK;       // the connectivity probe
  std::function<http::FetchResult()> Login;  // the portal login, reporting by itself
  std::function<void(std::string_view)> PrintLine;
  std::function<void()> Sleep;             // one second

  // What a service does besides, each left empty elsewhere: before each
  // turn (the network looked at again, the watchdog told; false: the link
  // it needs is gone, and the turn only sleeps), and what the turn found,
  // for the daemon's status.
  std::function<bool()> BeforeTurn;
  std::function<void()> OnQuiet;
  std::function<void(bool online)> OnProbe;
  std::function<void(const http::FetchResult&)> OnLogin;
};

// With student mode on and the clock in the quiet window, prints
// "🌙 学生模式：当前为禁网时段，暂停重连" and returns true. Reads the clock only in
// student mode.
bool shouldSkipLogin(const Config& cfg, const WatchSteps& steps);

// One turn: quiet-window test, probe, on failure the outage warning and a login;
// then the one-second sleep.
void watchTurn(const Config& cfg, const WatchSteps& steps);

// Turns without end.
[[noreturn]] void watchLoop(const Config& cfg, const WatchSteps& steps);

// True when the probe URL's final answer is 204 within one second; prints nothing.
bool isNetworkOK(http::Client& client, const std::string& probeURL);
