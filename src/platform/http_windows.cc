#include "platform/http.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <windows.h>
#include <winhttp.h>

#include "platform/windows_util.h"
#include "util/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// WinHTTP's own texts live in winhttp.dll, and not every system has them
// (Wine has none); a fixed text naming the code stands in.
std::string winhttpText(DWORD code) {
  static const HMODULE module = ::GetModuleHandleW(L"winhttp.dll");
  if (std::optional<std::string> text = messageText(code, module)) return *text;
  if (std::optional<std::string> text = messageText(code)) return *text;
  const char* what = "the request failed";
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      what = "the operation timed out";
      break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      what = "the server name could not be resolved";
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      what = "cannot connect to the server";
      break;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      what = "the connection was reset or closed";
      break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      what = "the server's answer is not valid HTTP";
      break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      what = "the URL's scheme is not supported";
      break;
    case ERROR_WINHTTP_INVALID_URL:
      what = "the URL is not valid";
      break;
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      what = "the operation was cancelled";
      break;
    case WSAETIMEDOUT:
      what = "the operation timed out";
      break;
    default:
      break;
  }
  return "WinHTTP error " + std::to_string(code) + ": " + what;
}

http::ErrorKind kindOf(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT: return http::ErrorKind::Timeout;
    case WSAECONNREFUSED:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case ERROR_WINHTTP_CANNOT_CONNECT: return http::ErrorKind::CannotConnect;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return http::ErrorKind::NameUnknown;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET: return http::ErrorKind::Broken;
    default: return http::ErrorKind::Other;
  }
}

// What the status callback of one exchange, on WinHTTP's threads, shares with
// the waiting caller. The caller may leave before WinHTTP is done with the
// request (a cancel does not end a pending receive everywhere); from then on
// the callback alone owns it and frees it when the handle is closed.
struct Pending {
  std::mutex Mu;
  std::condition_variable Changed;
  const http::Request* Req = nullptr;  // only while the caller waits
  http::Exchange Out;
  HINTERNET Request = nullptr;
  bool Challenged = false;  // the proxy's 407 was answered once already
  bool Draining = false;   // reading the end of a bodyless answer keeps the connection
  bool Done = false;       // the exchange ended, well or not
  bool Abandoned = false;  // the caller has left
  char Chunk[16384];

  void finish(DWORD error = 0) {
    std::lock_guard lock(Mu);
    if (error != 0 && Out.Error.empty()) {
      Out.Error = winhttpText(error);
      Out.Kind = kindOf(error);
    }
    Done = true;
    Changed.notify_all();
  }
};

std::wstring queryHeader(HINTERNET request, DWORD which) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

void readNext(Pending& p) {
  if (!::WinHttpReadData(p.Request, p.Chunk, sizeof p.Chunk, nullptr)) p.finish(::GetLastError());
}

// A proxy that asks for Basic credentials, where we have them, gets them in
// a second request, once: WinHTTP answers no challenge by itself. True when
// that request is under way.
bool answerProxyChallenge(Pending& p) {
  std::wstring user, password;
  {
    std::lock_guard lock(p.Mu);
    if (p.Abandoned || p.Challenged || !p.Req->Proxy.HasCredentials) return false;
    p.Challenged = true;
    user = widen(p.Req->Proxy.User);
    password = widen(p.Req->Proxy.Password);
  }
  DWORD supported = 0, first = 0, target = 0;
  if (!::WinHttpQueryAuthSchemes(p.Request, &supported, &first, &target) ||
      (supported & WINHTTP_AUTH_SCHEME_BASIC) == 0 ||
      !::WinHttpSetCredentials(p.Request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                               user.c_str(), password.c_str(), nullptr)) {
    return false;
  }
  if (!::WinHttpSendRequest(p.Request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                            0, 0, reinterpret_cast<DWORD_PTR>(&p))) {
    p.finish(::GetLastError());
  }
  return true;
}

void onHeaders(Pending& p) {
  DWORD code = 0;
  DWORD size = sizeof code;
  ::WinHttpQueryHeaders(p.Request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
  if (code == HTTP_STATUS_PROXY_AUTH_REQ && answerProxyChallenge(p)) return;
  http::Head head;
  head.Status = static_cast<int>(code);
  head.Location = std::string(trimSpace(narrow(queryHeader(p.Request, WINHTTP_QUERY_LOCATION))));
  head.ContentEncoding =
      std::string(trimSpace(narrow(queryHeader(p.Request, WINHTTP_QUERY_CONTENT_ENCODING))));
  const std::wstring length = queryHeader(p.Request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!length.empty()) head.ContentLength = std::wcstoll(length.c_str(), nullptr, 10);
  bool read = false;
  {
    std::lock_guard lock(p.Mu);
    if (p.Abandoned) return;
    p.Out.HeadIn = true;
    p.Out.Answer = head;
    const bool want = !p.Req->WantBody || p.Req->WantBody(head);
    p.Draining = !want && http::hasNoBody(head);
    read = want || p.Draining;
  }
  if (read) {
    readNext(p);
  } else {
    p.finish();  // no wait for a body byte
  }
}

void onRead(Pending& p, const void* data, DWORD length) {
  bool more = false;
  {
    std::lock_guard lock(p.Mu);
    if (p.Abandoned) return;
    if (length == 0) {
      // A connection closed early can end the read as if the body were whole.
      const auto got = static_cast<long long>(p.Out.Body.size());
      const long long expected = p.Out.Answer.ContentLength;
      if (!p.Draining && expected >= 0 && got < expected) {
        p.Out.Error = "the connection closed after " + std::to_string(got) + " of " +
                      std::to_string(expected) + " bytes";
        p.Out.Kind = http::ErrorKind::Broken;
      }
    } else if (p.Draining) {
      more = true;
    } else if (p.Out.Body.size() + length > p.Req->MaxBody) {
      p.Out.BodyTooLarge = true;
    } else {
      p.Out.Body.append(static_cast<const char*>(data), length);
      more = true;
    }
  }
  if (more) {
    readNext(p);
  } else {
    p.finish();
  }
}

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* p = reinterpret_cast<Pending*>(context);
  if (p == nullptr) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      if (!::WinHttpReceiveResponse(p->Request, nullptr)) p->finish(::GetLastError());
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      onHeaders(*p);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      onRead(*p, info, length);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      p->finish(static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete p;  // the last call for this request
      break;
    default:
      break;
  }
}

// An asynchronous session that names `proxy` ("host:port"), or none; no
// proxy of the system's own and no discovery.
HINTERNET openSession(const std::wstring& proxy) {
  return proxy.empty() ? ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)
                       : ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                       WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
}

// The sessions of one transport: idle connections live in a session, so one
// is kept for direct requests and one for the proxy last used.
struct Sessions {
  HINTERNET Direct = nullptr;
  HINTERNET Proxied = nullptr;
  std::wstring ProxyName;

  ~Sessions() {
    if (Direct != nullptr) ::WinHttpCloseHandle(Direct);
    if (Proxied != nullptr) ::WinHttpCloseHandle(Proxied);
  }

  HINTERNET forProxy(const http::ProxyServer& proxy) {
    if (proxy.Host.empty()) {
      if (Direct == nullptr) Direct = openSession({});
      return Direct;
    }
    const std::wstring name = widen(http::proxyAuthority(proxy));
    if (Proxied == nullptr || name != ProxyName) {
      if (Proxied != nullptr) ::WinHttpCloseHandle(Proxied);
      Proxied = openSession(name);
      ProxyName = name;
    }
    return Proxied;
  }
};

Sessions& sessions(void* handle) { return *static_cast<Sessions*>(handle); }

http::Exchange failedWith(DWORD code) {
  http::Exchange x;
  x.Error = winhttpText(code);
  x.Kind = kindOf(code);
  return x;
}

}  // namespace

namespace http {

Transport::Transport() : handle_(new Sessions) {}

Transport::~Transport() { delete &sessions(handle_); }

void Transport::closeIdle() {
  // WinHTTP pools connections per session: new sessions have none.
  delete &sessions(handle_);
  handle_ = new Sessions;
}

Exchange Transport::roundTrip(const Request& req) {
  const HINTERNET session = sessions(handle_).forProxy(req.Proxy);
  if (session == nullptr) return failedWith(::GetLastError());
  const std::wstring url = widen(req.URL);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return failedWith(::GetLastError());
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  const HINTERNET connection = ::WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  if (connection == nullptr) return failedWith(::GetLastError());
  struct CloseConnection {
    HINTERNET H;
    ~CloseConnection() { ::WinHttpCloseHandle(H); }
  } closeConnection{connection};

  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  const HINTERNET request = ::WinHttpOpenRequest(connection, L"GET", target.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                 secure | WINHTTP_FLAG_ESCAPE_DISABLE);
  if (request == nullptr) return failedWith(::GetLastError());

  // The layer above follows redirects by its own rules.
  DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  const auto left = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::milliseconds>(req.Deadline - Clock::now()).count());
  const int total = static_cast<int>(std::min<long long>(left, 0x7fffffff));
  const int connect = static_cast<int>(std::min<long long>(total, req.ConnectLimit.count()));
  ::WinHttpSetTimeouts(request, total, connect, total, total);
  // Added to the request rather than to one send, so that a second send
  // (for the proxy's challenge) carries them too.
  std::wstring headers;
  if (!req.UserAgent.empty()) headers += L"User-Agent: " + widen(req.UserAgent) + L"\r\n";
  if (req.AskGzip) headers += L"Accept-Encoding: gzip\r\n";
  if (!headers.empty() &&
      !::WinHttpAddRequestHeaders(request, headers.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    const DWORD error = ::GetLastError();
    ::WinHttpCloseHandle(request);
    return failedWith(error);
  }

  auto* p = new Pending;  // freed by the callback, on HANDLE_CLOSING
  p->Req = &req;
  p->Request = request;
  ::WinHttpSetStatusCallback(request, onStatus,
                             WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                             0);
  if (!::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, reinterpret_cast<DWORD_PTR>(p))) {
    p->finish(::GetLastError());
  }

  // WinHTTP's own timeouts do not bound the wait for the head: the deadline
  // is kept here, and a late exchange is cancelled by closing its handle.
  // KeepGoing is asked once a second meanwhile, without the lock.
  Exchange out;
  {
    std::unique_lock lock(p->Mu);
    for (;;) {
      const auto now = Clock::now();
      const auto until =
          req.KeepGoing ? std::min(req.Deadline, now + std::chrono::seconds(1)) : req.Deadline;
      if (p->Changed.wait_until(lock, until, [p] { return p->Done; })) break;
      if (Clock::now() >= req.Deadline) {
        p->Out.Error = winhttpText(ERROR_WINHTTP_TIMEOUT);
        p->Out.Kind = http::ErrorKind::Timeout;
        break;
      }
      lock.unlock();
      const bool go = req.KeepGoing();
      lock.lock();
      if (!go && !p->Done) {
        p->Out.Error = http::kAbandonedText;
        p->Out.Kind = http::ErrorKind::Abandoned;
        break;
      }
    }
    out = std::move(p->Out);
    p->Abandoned = true;
  }
  ::WinHttpCloseHandle(request);
  return out;
}

}  // namespace http
