#pragma once

// Where the Windows service keeps its status for every local user to read
// (the settings window, the tray): a value of the registry key
// HKLM\SOFTWARE\Tidewell_Net_AutoLogin\Status, which the installer's helper
// makes with an access list that lets the service's account set it and
// every user only read it (statusKeySDDL). One value, set in one call: a
// reader never sees half of it. Windows only.

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace status_store {

// Makes the key, or gives it that access list again (the installer, as
// SYSTEM).
[[nodiscard]] Result<void> prepare();

// Sets the status (the status file's text).
[[nodiscard]] Result<void> publish(std::string_view text);

// Takes the status away: the service has stopped.
void clear();

// The status last set, nullopt where there is none (the service never ran,
// or has stopped) or it cannot be read.
std::optional<std::string> read();

}  // namespace status_store
