#include "platform/notify.h"

// Windows' service manager hears from the service through its control
// handler (platform/service_windows.cc), not through a socket.
namespace notify {

bool available() { return false; }

void send(std::string_view) {}

std::chrono::microseconds watchdogInterval() { return {}; }

}  // namespace notify
