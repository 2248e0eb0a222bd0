#pragma once

// What the Windows faces (the settings window, the tray icon) say: the
// daemon's own state where the service runs, else the service's. One
// place, so that the two never disagree. Pure.

#include <optional>
#include <string>
#include <string_view>

#include "status/status.h"

// What the service is doing, as the service manager says.
enum class ServiceState { NotInstalled, Stopped, Starting, Running, Stopping, Unknown };

// The state from the service manager's number (SERVICE_RUNNING and so on;
// 0: not installed; anything else: unknown).
ServiceState serviceStateOf(int code);

std::string_view serviceStateText(ServiceState state);

// How the state looks in a tray icon: each look has its own shape, not only
// its own colour.
enum class Look {
  Online,    // the internet answers
  Offline,   // it does not: logging in, or waiting for the network
  Refused,   // logins are answered, and still the internet does not answer
  Quiet,     // student mode's quiet window
  Settings,  // settings are missing or refused: the user has to act
  Stopped,   // the service does not run (stopped, not installed, unknown)
  Fault,     // the daemon cannot start its watch: no network or adapter
             // for it yet, or a fault it names; no login is being sent
};

struct Face {
  Look Shape = Look::Stopped;
  std::string Title;  // a few words: "外网正常"
  std::string Text;   // the whole state, with its times
  // What the user can do about it, "" where nothing is needed.
  std::string Advice;

  bool operator==(const Face&) const = default;
};

// `status`: the service's published status, where there is one. A status
// counts only while the service runs: one left from before says nothing.
Face faceOf(ServiceState service, const std::optional<DaemonStatus>& status,
            const LocalClock& local);
