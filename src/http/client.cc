#include "http/client.h"

#include "http/gzip.h"
#include "http/url.h"
#include "util/text.h"

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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
    req.AskGzip = o.ReadBody;
    req.Deadline = o.Deadline;
    req.ConnectLimit = o.ConnectLimit;
    req.MaxBody = o.MaxBody;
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

Client::Client(ProxyEnv proxy, std::string userAgent, std::string device)
    : proxy_(std::move(proxy)), userAgent_(std::move(userAgent)), device_(std::move(device)) {}

std::optional<int> Client::headStatus(const std::string& url, std::chrono::milliseconds limit) {
  FetchOptions o;
  o.Deadline = Clock::now() + limit;
  o.ConnectLimit = limit;
  o.Proxy = proxy_;
  o.Device = device_;
  const FetchResult r =
      fetch([this](const Request& req) { return transport_.roundTrip(req); }, url, o);
  if (r.Outcome != Stage::Answered) return std::nullopt;
  return r.Status;
}

FetchResult Client::get(const std::string& url, const Limits& limits) {
  FetchOptions o;
  o.Deadline = Clock::now() + limits.Total;
  o.ConnectLimit = limits.Connect;
  o.ReadBody = true;
  o.MaxBody = limits.MaxBody;
  o.Proxy = proxy_;
  o.UserAgent = userAgent_;
  o.Device = device_;
  return fetch([this](const Request& req) { return transport_.roundTrip(req); }, url, o);
}

void Client::rebind(std::string device) {
  device_ = std::move(device);
  transport_.closeIdle();
}

}  // namespace http
