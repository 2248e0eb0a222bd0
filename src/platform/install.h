#pragma once

#include <chrono>
#include <string>

#include "util/error.h"

// What the installer's helper program needs of the system. Only Windows has
// an installer that runs one (an MSI's custom action); the other systems'
// packages need none, so this has no POSIX side.
namespace install {

// The text of the helper's command line after its program's name, as the
// installer wrote it: not split into arguments, since the installer quotes
// nothing.
std::string commandTail();

// Creates the service's data folder (%ProgramData%\Tidewell_Net_AutoLogin),
// or takes the existing one, gives it an access list of its own (full
// control for SYSTEM, Administrators, the service's account `serviceSID`
// and `installerSID` where it is not empty; nothing for anyone else, nothing
// inherited), and makes it the working directory.
[[nodiscard]] Result<void> enterDataFolder(const std::string& serviceSID,
                                           const std::string& installerSID);

// Waits until no process runs the daemon that sits beside this program, or
// until `limit` has passed; true when none runs. A stopped service's
// process may still be ending, and its program cannot be replaced or
// deleted until it has.
bool awaitDaemonExit(std::chrono::milliseconds limit);

}  // namespace install
