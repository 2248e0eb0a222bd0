#pragma once

#include <functional>

// How the program runs: from a console, or as a service the system started.
namespace service {

// The name the service is registered under.
inline constexpr const char* kName = "Tidewell_Net_AutoLogin";

// Set to "1" by the service definitions we ship (the systemd units, the
// procd init script): the lines go to a system log, where repeats are
// folded as in the Windows log (LogLines), without time stamps.
inline constexpr const char* kFoldVariable = "TIDEWELL_FOLD_REPEATS";

// Runs `daemon` and returns the exit status. Where the system's service
// manager started the process (on Windows), runs it as that service
// instead: in its data folder, which it creates if need be, with every line
// it prints written to the log there; a stop request ends the process.
// Elsewhere daemon(), then proc::beforeExit(); on POSIX with kFoldVariable
// set to "1", its output folded, and a stop signal first writes the count
// of the run of repeats in progress, then ends the process as before.
int runProgram(const std::function<int()>& daemon);

}  // namespace service
