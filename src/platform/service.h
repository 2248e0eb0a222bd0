#pragma once

#include <functional>
#include <string_view>

#include "util/error.h"

// How the program runs: from a console, or as a service the system started.
namespace service {

// The name the service is registered under.
inline constexpr const char* kName = "Tidewell_Net_AutoLogin";

// Set to "1" by the service definitions we ship (the systemd units, the
// procd init script): the lines go to a system log, where repeats are
// folded as in the Windows log (LogLines), without time stamps.
inline constexpr const char* kFoldVariable = "TIDEWELL_FOLD_REPEATS";

// Set by the service definitions we ship to a file's path: the daemon's
// status is written there on each change (atomically, readable by the
// system's own status readers), for a router's page or a container's
// health check.
inline constexpr const char* kStatusFileVariable = "TIDEWELL_STATUS_FILE";

// Set to "1" by them: in local mode, and wherever Interface= names the
// adapter, the IP and MAC are worked out again when the network changes.
inline constexpr const char* kFollowVariable = "TIDEWELL_FOLLOW_NETWORK";

// Set to "1" by the systemd units: a start-up fault that time mends
// (config.txt not filled in yet or refused, no network yet) makes the
// daemon wait and try again, running, instead of ending.
inline constexpr const char* kWaitVariable = "TIDEWELL_WAIT";

// Set by the router's service to the resolvers of a WAN's own link
// ("10.0.0.1 10.0.0.2"): requests bound to it look names up there.
inline constexpr const char* kNameserversVariable = "TIDEWELL_NAMESERVERS";

// With kFoldVariable set, the bytes of ordinary lines one clock hour may
// add to the system log (a router's logd keeps 64 KiB for everything);
// unset or 0: no cap.
inline constexpr const char* kCapVariable = "TIDEWELL_LOG_CAP";

// With kFoldVariable set, a name that leads every line in brackets ("wan2":
// "[wan2] ⚠️ …"), so that the lines of one of several instances can be
// found by it in a system log they share.
inline constexpr const char* kTagVariable = "TIDEWELL_LOG_TAG";

// Set by the systemd units to the unit's name
// ("tidewell-autologin.service"): the Status: line, which every local user
// can read, points to its journal for the portal's answer.
inline constexpr const char* kUnitVariable = "TIDEWELL_UNIT";

// Set by the router's service to "uci", and by the container's entry to
// "environment" where the settings came from its variables: what the
// daemon's advice names as the settings to change (else config.txt).
inline constexpr const char* kSettingsVariable = "TIDEWELL_SETTINGS";

// How the process was started, as far as the system tells.
struct Run {
  // By the system's service manager, as the service (Windows): no console,
  // nobody to read a fault and start it again.
  bool ServiceManager = false;
  // For such a service: writes its status (the status file's text) where
  // every local user may read it and none may change it. Empty elsewhere.
  std::function<Result<void>(std::string_view text)> PublishStatus;
};

// Runs `daemon` and returns the exit status. Where the system's service
// manager started the process (on Windows), runs it as that service
// instead: in its data folder, with every line it prints written to the
// log there; a stop request ends the process. Elsewhere daemon(), then
// proc::beforeExit(); on POSIX with kFoldVariable set to "1", its output
// folded, and a stop signal first writes the count of the run of repeats
// in progress, then ends the process as before.
int runProgram(const std::function<int(const Run&)>& daemon);

}  // namespace service
