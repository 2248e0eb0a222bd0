#pragma once

#include <functional>

// How the program runs: from a console, or as a service the system started.
namespace service {

// The name the service is registered under.
inline constexpr const char* kName = "Tidewell_Net_AutoLogin";

// Runs `daemon` and returns the exit status. Where the system's service
// manager started the process (on Windows), runs it as that service
// instead: in its data folder, which it creates if need be, with every line
// it prints written to the log there; a stop request ends the process.
// Anywhere else: daemon(), then proc::beforeExit().
int runProgram(const std::function<int()>& daemon);

}  // namespace service
