// A stand-in for a kernel before Linux 5.7, where a process without
// CAP_NET_RAW may not bind a socket to a device: loaded with LD_PRELOAD, it
// makes setsockopt(SO_BINDTODEVICE) fail with EPERM. TIDEWELL_REFUSE_BIND
// says for which sockets: "all", or "stream" (TCP only: the requests, not
// start-up's check on a UDP socket).
#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  using Real = int (*)(int, int, int, const void*, socklen_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "setsockopt"));
  if (level == SOL_SOCKET && name == SO_BINDTODEVICE) {
    const char* which = std::getenv("TIDEWELL_REFUSE_BIND");
    int type = 0;
    socklen_t size = sizeof type;
    getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size);
    if (which != nullptr &&
        (std::strcmp(which, "all") == 0 || (std::strcmp(which, "stream") == 0 && type == SOCK_STREAM))) {
      errno = EPERM;
      return -1;
    }
  }
  return real(fd, level, name, value, length);
}
