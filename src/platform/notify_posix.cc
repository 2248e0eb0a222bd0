#include "platform/notify.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/process.h"

namespace {

// The socket's address, from NOTIFY_SOCKET: a path, or "@name" for one in
// the abstract namespace.
struct Target {
  sockaddr_un Address{};
  socklen_t Length = 0;
  int Socket = -1;
};

const std::optional<Target>& target() {
  static const std::optional<Target> t = []() -> std::optional<Target> {
    const std::optional<std::string> name = proc::environment("NOTIFY_SOCKET");
    if (!name || name->size() < 2 || name->size() >= sizeof(sockaddr_un::sun_path) ||
        (name->front() != '/' && name->front() != '@')) {
      return std::nullopt;
    }
    Target t;
    t.Address.sun_family = AF_UNIX;
    std::memcpy(t.Address.sun_path, name->data(), name->size());
    if (name->front() == '@') t.Address.sun_path[0] = '\0';
    t.Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name->size());
    // A reader that stops reading must not stop the watch: a datagram that
    // does not fit its queue is dropped, as any other failure to notify.
    t.Socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (t.Socket < 0) return std::nullopt;
    return t;
  }();
  return t;
}

}  // namespace

namespace notify {

bool available() { return target().has_value(); }

void send(std::string_view assignments) {
  const std::optional<Target>& t = target();
  if (!t) return;
  (void)::sendto(t->Socket, assignments.data(), assignments.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&t->Address), t->Length);
}

std::chrono::microseconds watchdogInterval() {
  const std::optional<std::string> usec = proc::environment("WATCHDOG_USEC");
  if (!usec || usec->empty() || usec->size() > 18) return {};
  // WATCHDOG_PID, where set, names the process meant.
  if (const std::optional<std::string> pid = proc::environment("WATCHDOG_PID")) {
    if (*pid != std::to_string(::getpid())) return {};
  }
  long long n = 0;
  for (const char c : *usec) {
    if (c < '0' || c > '9') return {};
    n = n * 10 + (c - '0');
  }
  return std::chrono::microseconds(n);
}

}  // namespace notify
