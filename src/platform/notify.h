#pragma once

#include <chrono>
#include <string_view>

// The service manager's notification socket (systemd's sd_notify, spoken
// as a datagram: no library needed). Nothing happens where the process was
// not started with one.
namespace notify {

// Whether a service manager listens: NOTIFY_SOCKET names a socket.
bool available();

// Sends one datagram of "KEY=value" lines ("READY=1", "STATUS=…",
// "WATCHDOG=1"), without waiting: where the reader's queue is full, the
// datagram is dropped. Failures are ignored: the service manager, if it is
// gone or stuck, has nothing to be told.
void send(std::string_view assignments);

// How often the service manager wants WATCHDOG=1 at the least
// (WATCHDOG_USEC, for this process); zero when it does not.
std::chrono::microseconds watchdogInterval();

}  // namespace notify
