#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include "platform/windows_util.h"

namespace {

std::vector<std::uint8_t> bytesOf(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

// The address structure carries no prefix, so the caller says whether there is one, according to
// the list the entry came from.
AddressEntry entryOf(const SOCKET_ADDRESS& a, bool hasMask) {
  AddressEntry e;
  e.HasMask = hasMask;
  if (a.lpSockaddr == nullptr) return e;
  if (a.lpSockaddr->sa_family == AF_INET) {
    e.IP = bytesOf(&reinterpret_cast<const sockaddr_in*>(a.lpSockaddr)->sin_addr, 4);
  } else if (a.lpSockaddr->sa_family == AF_INET6) {
    e.IP = bytesOf(&reinterpret_cast<const sockaddr_in6*>(a.lpSockaddr)->sin6_addr, 16);
  }
  return e;
}

// Winsock is started once for the process and left running.
bool startWinsock() {
  // A static local is initialized once even when threads race to it. A failure is remembered too:
  // later calls return false without another try.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

namespace net {

Result<std::string> localAddressToward(const std::string& ip, std::uint16_t port) {
  const std::string peer = "udp " + ip + ":" + std::to_string(port);
  if (!startWinsock()) return winError("socket " + peer, static_cast<DWORD>(::WSAGetLastError()));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    return fail("connect " + peer + ": not a numeric IPv4 address");
  }
  const SOCKET sock = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (sock == INVALID_SOCKET)
    return winError("socket " + peer, static_cast<DWORD>(::WSAGetLastError()));
  // Closes the socket on every return below. The error code is read while the return value is
  // being built, before this destructor runs, so closing cannot overwrite it.
  struct Closer {
    SOCKET S;
    ~Closer() { ::closesocket(S); }
  } closer{sock};
  // Connecting a UDP socket sends nothing: the system only picks the route
  // and with it the local address.
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return winError("connect " + peer, static_cast<DWORD>(::WSAGetLastError()));
  }
  sockaddr_in local{};
  int len = sizeof local;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    return winError("getsockname " + peer, static_cast<DWORD>(::WSAGetLastError()));
  }
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
  return std::string(text);
}

Result<RouteSource> routeToward(const std::string& ip, std::uint16_t port) {
  Result<std::string> local = localAddressToward(ip, port);
  if (!local) return std::unexpected(local.error());
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  ::inet_pton(AF_INET, ip.c_str(), &dst.sin_addr);
  DWORD index = 0;
  if (::GetBestInterfaceEx(reinterpret_cast<sockaddr*>(&dst), &index) != NO_ERROR) index = 0;
  return RouteSource{std::move(*local), static_cast<int>(index)};
}

Result<void> checkDeviceBinding(const std::string&) { return {}; }

bool canBindRequests() { return false; }

Result<std::string> exchangeDatagram(const std::string&, std::uint16_t, const std::string&,
                                     std::string_view, std::chrono::steady_clock::time_point) {
  return fail("binding to a device: not on Windows");
}

// Windows would call back on each change (NotifyIpInterfaceChange), but
// not every system that runs this program does: the listing is cheap
// enough to be looked at every few seconds instead.
ChangeWatch::ChangeWatch() : handle_(static_cast<long long>(::GetTickCount64())) {}

ChangeWatch::~ChangeWatch() = default;

bool ChangeWatch::changed() {
  const auto now = static_cast<long long>(::GetTickCount64());
  if (now - handle_ < 5000) return false;
  handle_ = now;
  return true;
}

Result<std::vector<InterfaceRecord>> listInterfaces() {
  const ULONG flags = GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<unsigned char> buffer(16 * 1024);
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the sizing call and the next.
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    ULONG size = static_cast<ULONG>(buffer.size());
    rc = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (rc == ERROR_BUFFER_OVERFLOW) buffer.resize(size);
  }
  if (rc == ERROR_NO_DATA) return std::vector<InterfaceRecord>{};
  if (rc != NO_ERROR) return winError("GetAdaptersAddresses", rc);

  std::vector<InterfaceRecord> out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr;
       a = a->Next) {
    InterfaceRecord rec;
    rec.Name = narrow(a->FriendlyName != nullptr ? a->FriendlyName : L"");
    rec.Index = static_cast<int>(a->IfIndex);
    // Windows' operational state already counts the carrier.
    rec.Up = a->OperStatus == IfOperStatusUp;
    rec.Running = rec.Up;
    rec.Loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    rec.HardwareAddr = bytesOf(a->PhysicalAddress, a->PhysicalAddressLength);
    // Unicast entries are the assigned ones, with a prefix; anycast ones are bare.
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      rec.Addresses.push_back(entryOf(u->Address, true));
    }
    for (auto* any = a->FirstAnycastAddress; any != nullptr; any = any->Next) {
      rec.Addresses.push_back(entryOf(any->Address, false));
    }
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace net
