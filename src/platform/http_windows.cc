#include "platform/http.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <windows.h>
#include <winhttp.h>

#include "http/url.h"
#include "platform/windows_util.h"

namespace {

using Clock = std::chrono::steady_clock;

HINTERNET session(void* handle) { return static_cast<HINTERNET>(handle); }

// WinHTTP's own texts live in winhttp.dll, and not every system has them.
std::string winhttpText(DWORD code) {
  static const HMODULE module = ::GetModuleHandleW(L"winhttp.dll");
  std::string text = systemText(code, module);
  if (!text.starts_with("system error ")) return text;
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

// What the status callback of one exchange, on WinHTTP's threads, shares with
// the waiting caller. Lives until WinHTTP says the request handle is closed.
struct Pending {
  std::mutex Mu;
  std::condition_variable Changed;
  const http::Request* Req = nullptr;
  http::Exchange Out;
  HINTERNET Request = nullptr;
  bool Done = false;    // the exchange ended, well or not
  bool Closed = false;  // WinHTTP will not call back again
  char Chunk[16384];

  void finish(DWORD error = 0) {
    std::lock_guard lock(Mu);
    if (error != 0 && Out.Error.empty()) Out.Error = winhttpText(error);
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

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* p = reinterpret_cast<Pending*>(context);
  if (p == nullptr) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      if (!::WinHttpReceiveResponse(p->Request, nullptr)) p->finish(::GetLastError());
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
      DWORD code = 0;
      DWORD size = sizeof code;
      ::WinHttpQueryHeaders(p->Request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
      http::Head head;
      head.Status = static_cast<int>(code);
      head.Location = narrow(queryHeader(p->Request, WINHTTP_QUERY_LOCATION));
      head.ContentEncoding = narrow(queryHeader(p->Request, WINHTTP_QUERY_CONTENT_ENCODING));
      bool want;
      {
        std::lock_guard lock(p->Mu);
        p->Out.HeadIn = true;
        p->Out.Answer = head;
        want = !p->Req->WantBody || p->Req->WantBody(head);
      }
      if (want) {
        readNext(*p);
      } else {
        p->finish();  // no wait for a body byte
      }
      break;
    }
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
      if (length == 0) {
        p->finish();
        break;
      }
      bool tooLarge;
      {
        std::lock_guard lock(p->Mu);
        tooLarge = p->Out.Body.size() + length > p->Req->MaxBody;
        if (tooLarge) {
          p->Out.BodyTooLarge = true;
        } else {
          p->Out.Body.append(static_cast<const char*>(info), length);
        }
      }
      if (tooLarge) {
        p->finish();
      } else {
        readNext(*p);
      }
      break;
    }
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      p->finish(static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: {
      std::lock_guard lock(p->Mu);
      p->Closed = true;
      p->Changed.notify_all();
      break;
    }
    default:
      break;
  }
}

}  // namespace

namespace http {

Transport::Transport()
    // No proxy of the system's own and no discovery: the layer above names one.
    : handle_(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)) {}

Transport::~Transport() {
  if (handle_ != nullptr) ::WinHttpCloseHandle(session(handle_));
}

Exchange Transport::roundTrip(const Request& req) {
  Exchange failed;
  if (handle_ == nullptr) {
    failed.Error = winhttpText(::GetLastError());
    return failed;
  }
  const std::wstring url = widen(req.URL);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
    failed.Error = winhttpText(::GetLastError());
    return failed;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  const HINTERNET connection = ::WinHttpConnect(session(handle_), host.c_str(), parts.nPort, 0);
  if (connection == nullptr) {
    failed.Error = winhttpText(::GetLastError());
    return failed;
  }
  struct CloseConnection {
    HINTERNET H;
    ~CloseConnection() { ::WinHttpCloseHandle(H); }
  } closeConnection{connection};

  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  const HINTERNET request =
      ::WinHttpOpenRequest(connection, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, secure | WINHTTP_FLAG_ESCAPE_DISABLE);
  if (request == nullptr) {
    failed.Error = winhttpText(::GetLastError());
    return failed;
  }

  // Freed only once WinHTTP has said it will not call back again.
  auto* p = new Pending;
  p->Req = &req;
  p->Request = request;

  DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  std::wstring proxyName;
  if (!req.Proxy.empty()) {
    // WinHTTP wants "host:port" for a named proxy.
    const URIParts proxy = splitURI(req.Proxy);
    proxyName = widen(proxy.Authority.value_or(""));
    WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxyName.data(), nullptr};
    ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
  }
  const auto left = std::max<long long>(
      1,
      std::chrono::duration_cast<std::chrono::milliseconds>(req.Deadline - Clock::now()).count());
  const int total = static_cast<int>(std::min<long long>(left, 0x7fffffff));
  const int connect = static_cast<int>(std::min<long long>(total, req.ConnectLimit.count()));
  ::WinHttpSetTimeouts(request, total, connect, total, total);
  std::wstring headers;
  if (!req.UserAgent.empty()) headers += L"User-Agent: " + widen(req.UserAgent) + L"\r\n";
  if (req.AskGzip) headers += L"Accept-Encoding: gzip\r\n";

  ::WinHttpSetStatusCallback(
      request, onStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
  const bool sent = ::WinHttpSendRequest(
      request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
      headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0,
      reinterpret_cast<DWORD_PTR>(p));
  if (!sent) p->finish(::GetLastError());

  // WinHTTP's own timeouts do not bound the wait for the head: the deadline
  // is kept here, and a late exchange is cancelled by closing its handle.
  Exchange out;
  {
    std::unique_lock lock(p->Mu);
    if (!p->Changed.wait_until(lock, req.Deadline, [p] { return p->Done; })) {
      p->Out.Error = winhttpText(ERROR_WINHTTP_TIMEOUT);
      p->Done = true;
    }
  }
  ::WinHttpCloseHandle(request);
  {
    std::unique_lock lock(p->Mu);
    // With the handle closed, every callback still to come ends in HANDLE_CLOSING.
    p->Changed.wait(lock, [p] { return p->Closed; });
    out = std::move(p->Out);
  }
  delete p;
  return out;
}

}  // namespace http
