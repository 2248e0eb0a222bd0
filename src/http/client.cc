#include "http/client.h"

#include "http/dns.h"
#include "http/gzip.h"
#include "http/url.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "util/text.h"

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Only a lone coding matches; for "br" or "gzip, br" the body is returned as it came.
bool isGzip(std::string_view coding) {
  const std::string c = asciiLower(trimSpace(coding));
  return c == "gzip" || c == "x-gzip";
}

std::string invalidStatusText(int status) {
  return "the server's answer has no valid HTTP status (" + std::to_string(status) + ")";
}

FetchResult failed(Stage stage, std::string error, ErrorKind kind = ErrorKind::Other) {
  FetchResult r;
  r.Outcome = stage;
  r.Error = std::move(error);
  r.Kind = kind;
  return r;
}

}  // namespace

std::optional<std::string> redirectTarget(const std::string& current, const Head& head) {
  if (!isRedirectStatus(head.Status)) return std::nullopt;
  const std::string_view location = trimSpace(head.Location);
  if (location.empty()) return std::nullopt;
  std::string next = resolveReference(current, escapeLocation(location));
  const std::string scheme = schemeOf(next);
  if ((scheme != "http" && scheme != "https") || hostOf(next).empty()) return std::nullopt;
  return next;
}

FetchResult fetch(const RoundTrip& roundTrip, const std::string& url, const FetchOptions& o) {
  std::string current(withoutFragment(url));
  for (int request = 1;; ++request) {
    if (Clock::now() >= o.Deadline) {
      return failed(Stage::RequestFailed, "operation timed out", ErrorKind::Timeout);
    }
    Request req;
    req.URL = current;
    if (!o.Proxy.HTTPProxy.empty()) req.Proxy = proxyFor(o.Proxy, current);
    req.UserAgent = o.UserAgent;
    req.Device = o.Device;
    // The name this hop connects to, where the caller looks names up.
    const std::string host = req.Proxy.Host.empty() ? hostOf(current) : req.Proxy.Host;
    if (o.Lookup && !isIPv4Literal(host) && host.find(':') == std::string::npos) {
      if (std::optional<Result<std::string>> found = o.Lookup(host, o.Deadline)) {
        if (!*found) {
          return failed(Stage::RequestFailed, found->error().Message, ErrorKind::NameUnknown);
        }
        const int port = req.Proxy.Host.empty() ? portOf(current) : req.Proxy.Port;
        req.Pinned = {host, static_cast<std::uint16_t>(port), **found};
      }
    }
    req.AskGzip = o.ReadBody;
    req.Deadline = o.Deadline;
    req.ConnectLimit = o.ConnectLimit;
    req.MaxBody = o.MaxBody;
    req.KeepGoing = o.KeepGoing;
    req.WantBody = [&](const Head& head) {
      return o.ReadBody && !redirectTarget(current, head).has_value();
    };
    Exchange x = roundTrip(req);
    if (!x.HeadIn) return failed(Stage::RequestFailed, std::move(x.Error), x.Kind);
    // Transports differ on a status line they cannot read ("2OO" is 2 to
    // one, no answer to another); no HTTP status lies outside this range.
    if (x.Answer.Status < 100 || x.Answer.Status > 599) {
      return failed(Stage::RequestFailed, invalidStatusText(x.Answer.Status));
    }

    if (std::optional<std::string> next = redirectTarget(current, x.Answer)) {
      if (request == kMaxRequests) {
        return failed(Stage::RequestFailed,
                      "stopped after " + std::to_string(kMaxRequests) + " redirects");
      }
      current = withoutFragment(*next);
      continue;
    }

    FetchResult r;
    r.Status = x.Answer.Status;
    if (!o.ReadBody) {
      r.Outcome = Stage::Answered;
      return r;
    }
    if (x.BodyTooLarge) return failed(Stage::BodyFailed, tooLargeText(o.MaxBody));
    if (!x.Error.empty()) return failed(Stage::BodyFailed, std::move(x.Error), x.Kind);
    // An empty body has nothing to decode, whatever its head says.
    if (isGzip(x.Answer.ContentEncoding) && !x.Body.empty()) {
      Result<std::string> decoded = gunzip(x.Body, o.MaxBody);
      if (!decoded) return failed(Stage::BodyFailed, decoded.error().Message);
      x.Body = std::move(*decoded);
    }
    r.Outcome = Stage::Answered;
    r.Body = std::move(x.Body);
    return r;
  }
}

Client::Client(ProxyEnv proxy, std::string userAgent, std::string device,
               std::vector<std::string> nameservers)
    : proxy_(std::move(proxy)),
      userAgent_(std::move(userAgent)),
      device_(std::move(device)),
      nameservers_(std::move(nameservers)) {}

std::optional<Result<std::string>> Client::lookup(const std::string& host,
                                                  Clock::time_point deadline) {
  if (looked_.Host == host && Clock::now() < looked_.Until) return Result<std::string>(looked_.IP);
  LinkResolver resolver;
  resolver.Hosts = fs::readRegularFile("/etc/hosts", 1 << 20).value_or("");
  resolver.Nameservers = !nameservers_.empty()
                             ? nameservers_
                             : nameservers(fs::readRegularFile("/etc/resolv.conf", 1 << 20).value_or(""));
  resolver.Exchange = [](const std::string& ip, const std::string& device, std::string_view request,
                         Clock::time_point until) {
    return net::exchangeDatagram(ip, 53, device, request, until);
  };
  std::optional<Result<std::string>> found = resolveOverLink(
      resolver, host, device_, deadline,
      static_cast<std::uint16_t>(++queries_ ^ Clock::now().time_since_epoch().count()));
  if (found && *found) looked_ = {host, **found, Clock::now() + std::chrono::seconds(60)};
  return found;
}

FetchOptions Client::options(std::chrono::milliseconds total, std::chrono::milliseconds connect) {
  FetchOptions o;
  o.Deadline = Clock::now() + total;
  o.ConnectLimit = connect;
  o.Proxy = proxy_;
  o.Device = device_;
  o.KeepGoing = keepGoing_;
  if (!device_.empty() && net::canBindRequests()) {
    o.Lookup = [this](const std::string& host, Clock::time_point deadline) {
      return lookup(host, deadline);
    };
  }
  return o;
}

// A request that could not be made may have gone to an address that is no
// longer the name's: the next one looks it up again.
void Client::forgetAfter(const FetchResult& r) {
  if (r.Outcome == Stage::RequestFailed) looked_ = {};
}

std::optional<int> Client::headStatus(const std::string& url, std::chrono::milliseconds limit) {
  const FetchOptions o = options(limit, limit);
  const FetchResult r =
      fetch([this](const Request& req) { return transport_.roundTrip(req); }, url, o);
  forgetAfter(r);
  if (r.Outcome != Stage::Answered) return std::nullopt;
  return r.Status;
}

FetchResult Client::get(const std::string& url, const Limits& limits) {
  FetchOptions o = options(limits.Total, limits.Connect);
  o.ReadBody = true;
  o.MaxBody = limits.MaxBody;
  o.UserAgent = userAgent_;
  FetchResult r = fetch([this](const Request& req) { return transport_.roundTrip(req); }, url, o);
  forgetAfter(r);
  return r;
}

void Client::rebind(std::string device) {
  device_ = std::move(device);
  looked_ = {};
  transport_.closeIdle();
}

}  // namespace http
