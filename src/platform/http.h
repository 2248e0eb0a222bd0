#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace http {

// The head of an answer, as far as the layer above looks at it.
struct Head {
  int Status = 0;
  std::string Location;         // the first Location field, "" when none
  std::string ContentEncoding;  // as sent, "" when none
  long long ContentLength = -1;  // -1 when not given
};

// True when no body follows the head. Such an exchange is read to its end
// even when no body is wanted, so that the connection stays usable.
inline bool hasNoBody(const Head& head) {
  return head.Status == 204 || head.Status == 304 || head.ContentLength == 0;
}

// A plain-HTTP proxy, as the layer above chose it; an empty Host means a
// direct connection.
struct ProxyServer {
  std::string Host;  // a name or an IP address, IPv6 without brackets
  std::uint16_t Port = 0;
  bool HasCredentials = false;  // answer the proxy's challenge with Basic
  std::string User;
  std::string Password;
};

// "host:port", an IPv6 address in brackets: how both systems name a proxy.
inline std::string proxyAuthority(const ProxyServer& proxy) {
  const bool v6 = proxy.Host.find(':') != std::string::npos;
  return (v6 ? "[" + proxy.Host + "]" : proxy.Host) + ":" + std::to_string(proxy.Port);
}

// A name the layer above looked up itself (over the bound device): the
// connection to Host:Port goes to IP. An empty Host: the transport looks
// names up by the system's means. Windows: always the system's.
struct PinnedAddress {
  std::string Host;
  std::uint16_t Port = 0;
  std::string IP;
};

// One GET of one absolute URL. The transport follows no redirect, reads no
// proxy variable and decodes nothing: the layer above decides all that.
struct Request {
  std::string URL;    // http:// or https://, without a fragment
  ProxyServer Proxy;
  std::string UserAgent;  // "" sends none
  // The network device the connection leaves through, by its system name;
  // "" lets the routes decide. Windows: always the routes (WinHTTP cannot
  // bind a request to an adapter).
  std::string Device;
  PinnedAddress Pinned;
  bool AskGzip = false;                            // sends "Accept-Encoding: gzip"
  std::chrono::steady_clock::time_point Deadline;  // for the whole exchange, body included
  std::chrono::milliseconds ConnectLimit{30000};   // a further bound on connecting
  // Asked once the final head is in: true reads the body, false ends the
  // exchange there without waiting for a body byte.
  std::function<bool(const Head&)> WantBody;
  std::size_t MaxBody = 0;  // a larger body stops the read with BodyTooLarge
  // Asked about once a second while the exchange runs, where set: false
  // ends it at once with kAbandonedText (Kind Abandoned): the link it was
  // bound to went away, and an answer can no longer come back by it.
  std::function<bool()> KeepGoing;
};

inline constexpr const char* kAbandonedText =
    "网络有变化：这次请求经过的网卡已经不在或换了地址，不再等它的回答";

// What kind of failure the system's text describes, where it is one that
// people can be told what to do about; the text itself stays the system's.
enum class ErrorKind {
  None,         // nothing failed
  Other,        // a failure without advice of its own
  Timeout,        // no answer within the time limit
  CannotConnect,  // refused, or no route to the server's network or host
  NameUnknown,    // the server's name could not be resolved
  Broken,         // the connection was reset or closed midway
  Abandoned,      // given up: Request::KeepGoing said so
};

struct Exchange {
  bool HeadIn = false;  // a complete final head arrived
  Head Answer;
  std::string Body;  // as received, when it was wanted
  bool BodyTooLarge = false;
  std::string Error;  // the system's text; "" when nothing failed
  ErrorKind Kind = ErrorKind::None;  // Other where the system's code is not one of ours
};

// Makes exchanges one at a time and keeps idle connections for the next one;
// a new connection looks its host name up afresh. Not thread-safe.
class Transport {
 public:
  Transport();
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Never throws. Error is set when no complete head arrived (HeadIn false)
  // or when the wanted body could not be read to its end (HeadIn true).
  Exchange roundTrip(const Request& request);

  // Closes every idle connection: the next exchange connects afresh (the
  // link they went through is gone, or another).
  void closeIdle();

 private:
  void* handle_;  // CURL* on POSIX, the session handle on Windows
};

}  // namespace http
