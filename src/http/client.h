#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

#include "http/proxy.h"
#include "platform/http.h"

namespace http {

// At most this many requests for one call: the first and nine redirects.
inline constexpr int kMaxRequests = 10;

enum class Stage {
  Answered,       // Status (and Body, when it was read) hold the final answer
  RequestFailed,  // no final answer: Error says why
  BodyFailed,     // the final head arrived, its body could not be read: Error says why
};

struct FetchResult {
  Stage Outcome = Stage::RequestFailed;
  int Status = 0;
  std::string Body;
  std::string Error;
  ErrorKind Kind = ErrorKind::None;  // what Error is about, where we know
};

// The address of a name for a request bound to a device, looked up over
// that device by the deadline; nullopt leaves it to the system's lookup.
using NameLookup = std::function<std::optional<Result<std::string>>(
    const std::string& host, std::chrono::steady_clock::time_point deadline)>;

struct FetchOptions {
  std::chrono::steady_clock::time_point Deadline;  // shared by every hop, the body included
  std::chrono::milliseconds ConnectLimit{30000};
  bool ReadBody = false;  // false: the final head is all that is wanted
  std::size_t MaxBody = std::size_t{1} << 20;
  ProxyEnv Proxy;
  std::string UserAgent;
  std::string Device;  // see Request::Device
  // Asked for the host each hop connects to (the proxy's, where one is
  // used), unless it is an address already; may be empty.
  NameLookup Lookup;
  std::function<bool()> KeepGoing;  // see Request::KeepGoing; may be empty
};

using RoundTrip = std::function<Exchange(const Request&)>;

// The URL a redirect answer leads to: for 301, 302, 303, 307 and 308 with a
// non-empty Location that resolves to an http or https URL; nullopt for any
// other answer, which is then final.
std::optional<std::string> redirectTarget(const std::string& current, const Head& head);

// One GET with the rules every system shares: redirects followed up to
// kMaxRequests requests in all, one deadline for everything, a proxy chosen
// per hop, gzip (and only gzip) decoded, the body capped at MaxBody.
FetchResult fetch(const RoundTrip& roundTrip, const std::string& url, const FetchOptions& options);

// Limits of a request that reads the answer.
struct Limits {
  std::chrono::milliseconds Connect{30000};
  std::chrono::milliseconds Total{30000};  // every hop and the whole body
  std::size_t MaxBody = std::size_t{1} << 20;
};

// An HTTP/1.1 client for plain GET requests over the system's transport. It
// keeps idle connections for later requests, so one client serves a whole
// process; not thread-safe.
class Client {
 public:
  // device: the adapter every request leaves through (Request::Device);
  // its names are looked up over it too, asking `nameservers` (the
  // system's, from resolv.conf, where none are given).
  Client(ProxyEnv proxy, std::string userAgent, std::string device = {},
         std::vector<std::string> nameservers = {});

  // The final status, taken as soon as its head is in; no body is read and
  // no header of our own is sent. nullopt when no final answer came within
  // the limit.
  std::optional<int> headStatus(const std::string& url, std::chrono::milliseconds limit);

  // Names the program in a User-Agent, asks for gzip and reads the whole
  // answer.
  FetchResult get(const std::string& url, const Limits& limits);

  // From now on requests leave through `device`; idle connections, which
  // went through the one before, are closed.
  void rebind(std::string device);

  // Asked about once a second while a request waits (Request::KeepGoing):
  // false gives it up. Empty: never asked.
  void keepGoingWhile(std::function<bool()> keepGoing) { keepGoing_ = std::move(keepGoing); }

 private:
  std::optional<Result<std::string>> lookup(const std::string& host,
                                            std::chrono::steady_clock::time_point deadline);
  FetchOptions options(std::chrono::milliseconds total, std::chrono::milliseconds connect);
  void forgetAfter(const FetchResult& r);

  Transport transport_;
  ProxyEnv proxy_;
  std::string userAgent_;
  std::string device_;
  std::vector<std::string> nameservers_;
  std::function<bool()> keepGoing_;
  // The last name looked up over the device: kept a while, as a
  // resolver's cache would, so that a kept-alive turn asks nothing.
  struct {
    std::string Host, IP;
    std::chrono::steady_clock::time_point Until;
  } looked_;
  std::uint16_t queries_ = 0;
};

}  // namespace http
