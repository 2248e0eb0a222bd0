#include "platform/http.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>

#include <curl/curl.h>
#include <sys/socket.h>

#include "util/text.h"

namespace {

using Clock = std::chrono::steady_clock;

CURL* easy(void* handle) { return static_cast<CURL*>(handle); }

// What the callbacks of one exchange note down.
struct Transfer {
  const http::Request* Req = nullptr;
  http::Exchange* Out = nullptr;
  http::Head Head;  // the head being read
  bool StoppedAtHead = false;  // we ended the exchange after the head
  int BindError = 0;  // the errno of a device binding the kernel refused
  bool Abandoned = false;  // KeepGoing said to stop
  Clock::time_point Asked{};  // when KeepGoing was last asked
};

// libcurl calls this often while data flows and about once a second while
// nothing does.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (now - t->Asked < std::chrono::milliseconds(500)) return 0;
  t->Asked = now;
  if (t->Req->KeepGoing()) return 0;
  t->Abandoned = true;
  return 1;
}

// Binds each new socket to the request's device. libcurl's own binding
// (CURLOPT_INTERFACE) falls back to the device's source address where the
// kernel refuses SO_BINDTODEVICE, and the request then leaves by the main
// route: here the connection fails instead.
int bindToDevice(void* user, curl_socket_t socket, curlsocktype purpose) {
  auto* t = static_cast<Transfer*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  const std::string& device = t->Req->Device;
  if (::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                   static_cast<socklen_t>(device.size())) != 0) {
    t->BindError = errno;
    return CURL_SOCKOPT_ERROR;
  }
  return CURL_SOCKOPT_OK;
}

// The value of a header line "Name: value" whose name is `name` (given in
// lower case), in any case; "" for another line.
std::string_view fieldValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return {};
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = line[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != name[i]) return {};
  }
  return trimSpace(line.substr(name.size() + 1));
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    const std::size_t sp = line.find(' ');
    t->Head = {};
    if (sp != std::string_view::npos)
      t->Head.Status = std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    // An interim head; the final one follows.
    if (t->Head.Status >= 100 && t->Head.Status < 200) return n;
    t->Out->HeadIn = true;
    t->Out->Answer = t->Head;
    if (!t->Req->WantBody || t->Req->WantBody(t->Head)) return n;
    if (http::hasNoBody(t->Head)) return n;
    t->StoppedAtHead = true;
    return 0;  // ends the transfer here: no wait for a body byte
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (std::string_view v = fieldValue(line, "location"); !v.empty()) {
    if (t->Head.Location.empty()) t->Head.Location = std::string(v);
  } else if (std::string_view v = fieldValue(line, "content-encoding"); !v.empty()) {
    t->Head.ContentEncoding = std::string(v);
  } else if (std::string_view v = fieldValue(line, "content-length"); !v.empty()) {
    t->Head.ContentLength = std::atoll(std::string(v).c_str());
  }
  return n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->Out->Body.size() + n > t->Req->MaxBody) {
    t->Out->BodyTooLarge = true;
    return 0;
  }
  t->Out->Body.append(data, n);
  return n;
}

// libcurl's code, and for a connection that could not be made the
// socket's errno, as a kind.
http::ErrorKind kindOf(CURLcode res, long osErrno) {
  switch (res) {
    case CURLE_COULDNT_CONNECT:
      return osErrno == ETIMEDOUT ? http::ErrorKind::Timeout : http::ErrorKind::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return http::ErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return http::ErrorKind::NameUnknown;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return http::ErrorKind::Broken;
    default: return http::ErrorKind::Other;
  }
}

long millisUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max<long>(1, static_cast<long>(left.count()));  // 0 would mean no limit at all
}

}  // namespace

namespace http {

Transport::Transport() : handle_(curl_easy_init()) {}

Transport::~Transport() { curl_easy_cleanup(easy(handle_)); }

void Transport::closeIdle() {
  // The connections are the handle's own: a new handle has none.
  curl_easy_cleanup(easy(handle_));
  handle_ = curl_easy_init();
}

Exchange Transport::roundTrip(const Request& req) {
  Exchange out;
  CURL* c = easy(handle_);
  if (c == nullptr) {
    out.Error = "cannot create an HTTP client";
    out.Kind = http::ErrorKind::Other;
    return out;
  }
  // A reset keeps the idle connections but no pointer into this call's stack.
  struct ResetAfter {
    CURL* Handle;
    ~ResetAfter() { curl_easy_reset(Handle); }
  } reset{c};

  Transfer t;
  t.Req = &req;
  t.Out = &out;
  char errors[CURL_ERROR_SIZE] = "";
  curl_slist* headers = nullptr;
  if (req.AskGzip) headers = curl_slist_append(headers, "Accept-Encoding: gzip");
  curl_slist* pinned = nullptr;
  if (!req.Pinned.Host.empty()) {
    const std::string entry = req.Pinned.Host + ":" + std::to_string(req.Pinned.Port) + ":" + req.Pinned.IP;
    pinned = curl_slist_append(pinned, entry.c_str());
  }
  struct FreeLists {
    curl_slist* Headers;
    curl_slist* Pinned;
    ~FreeLists() {
      curl_slist_free_all(Headers);
      curl_slist_free_all(Pinned);
    }
  } freeLists{headers, pinned};

  const long total = millisUntil(req.Deadline);
  curl_easy_setopt(c, CURLOPT_URL, req.URL.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // The layer above chose the proxy: "" here turns off libcurl's own reading
  // of http_proxy, and an empty NOPROXY its reading of no_proxy.
  const std::string proxy =
      req.Proxy.Host.empty() ? std::string() : "http://" + http::proxyAuthority(req.Proxy);
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  if (!req.Proxy.Host.empty() && req.Proxy.HasCredentials) {
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, req.Proxy.User.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, req.Proxy.Password.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  // SO_BINDTODEVICE: the route through that device, whatever the main
  // table prefers. Linux 5.7 and later allow it without CAP_NET_RAW.
  if (!req.Device.empty()) {
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, bindToDevice);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &t);
  }
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // A new connection looks its host up afresh; idle ones are still reused.
  curl_easy_setopt(c, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  if (!req.UserAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, req.UserAgent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (pinned != nullptr) curl_easy_setopt(c, CURLOPT_RESOLVE, pinned);
  curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   std::min<long>(total, static_cast<long>(req.ConnectLimit.count())));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Do not wait for a stuck name lookup's thread when giving up on it.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  if (req.KeepGoing) {
    t.Asked = Clock::now();
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  const CURLcode res = curl_easy_perform(c);
  if (t.Abandoned) {
    out.Error = http::kAbandonedText;
    out.Kind = http::ErrorKind::Abandoned;
    return out;
  }
  if (res == CURLE_OK || t.StoppedAtHead || out.BodyTooLarge) return out;
  if (t.BindError != 0) {
    out.Error = "SO_BINDTODEVICE " + req.Device + ": " + std::strerror(t.BindError);
    out.Kind = t.BindError == ENODEV ? http::ErrorKind::CannotConnect : http::ErrorKind::Other;
    return out;
  }
  out.Error = errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(res));
  long osErrno = 0;
  curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
  out.Kind = kindOf(res, osErrno);
  return out;
}

}  // namespace http
