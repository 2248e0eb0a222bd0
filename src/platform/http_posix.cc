#include "platform/http.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include <curl/curl.h>

namespace {

CURL* easy(void* handle) { return static_cast<CURL*>(handle); }

// What the callbacks of one transfer note down.
struct Transfer {
  std::string Body;
  std::size_t MaxBody = 0;
  bool TooLarge = false;
  bool StopAtBody = false;
  long HeadStatus = 0;          // status of the head being read
  bool HeadHasLocation = false;
  bool FinalHeadIn = false;     // a completed head that no redirect follows
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    const std::size_t sp = line.find(' ');
    t->HeadStatus =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    t->HeadHasLocation = false;
  } else if (startsWithNoCase(line, "location:")) {
    t->HeadHasLocation = true;
  } else if (line == "\r\n" || line == "\n") {
    // A 3xx with a Location is a hop that is followed (or fails the request
    // when the redirect limit is reached); 1xx heads are interim.
    const bool hop = t->HeadStatus >= 300 && t->HeadStatus < 400 && t->HeadHasLocation;
    if (t->HeadStatus >= 200 && !hop) t->FinalHeadIn = true;
  }
  return n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->StopAtBody) return 0;  // the status is all we wanted: end the transfer here
  if (t->Body.size() + n > t->MaxBody) {
    t->TooLarge = true;
    return 0;
  }
  t->Body.append(data, n);
  return n;
}

// Leaves the handle with no pointer into a finished call's stack; a reset
// keeps the idle connections.
struct ResetAfter {
  CURL* Handle;
  ~ResetAfter() { curl_easy_reset(Handle); }
};

void prepare(CURL* c, const std::string& url, Transfer& t, char* errors) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Do not wait for a stuck name lookup's thread when giving up on it.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  errors[0] = '\0';
}

std::string errorText(CURLcode code, const char* errors) {
  return errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(code));
}

}  // namespace

namespace http {

Client::Client() : handle_(curl_easy_init()) {}

Client::~Client() { curl_easy_cleanup(easy(handle_)); }

std::optional<long> Client::headStatus(const std::string& url, std::chrono::milliseconds limit,
                                       long maxRedirects) {
  CURL* c = easy(handle_);
  if (c == nullptr) return std::nullopt;
  Transfer t;
  t.StopAtBody = true;
  char errors[CURL_ERROR_SIZE];
  prepare(c, url, t, errors);
  const ResetAfter reset{c};
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, maxRedirects);
  const CURLcode res = curl_easy_perform(c);
  // The body is aborted at its first byte; the final head's status stays behind.
  const bool answered = res == CURLE_OK || res == CURLE_WRITE_ERROR;
  long status = 0;
  if (!answered || curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
    return std::nullopt;
  }
  return status;
}

Response Client::get(const std::string& url, const Limits& limits) {
  Response r;
  CURL* c = easy(handle_);
  if (c == nullptr) {
    r.Error = "cannot create an HTTP client";
    return r;
  }
  Transfer t;
  t.MaxBody = limits.MaxBody;
  char errors[CURL_ERROR_SIZE];
  prepare(c, url, t, errors);
  const ResetAfter reset{c};
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.Connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.Total.count()));
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.MaxRedirects);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  const CURLcode res = curl_easy_perform(c);
  if (res == CURLE_OK) {
    r.Outcome = Stage::Answered;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.Status);
    r.Body = std::move(t.Body);
    return r;
  }
  // The response code alone misleads here: it keeps a redirect's status when
  // the next hop fails. Only a failure after the final head is a body failure.
  r.Outcome = t.FinalHeadIn ? Stage::BodyFailed : Stage::RequestFailed;
  r.Error = t.TooLarge ? "response body larger than " + std::to_string(limits.MaxBody) + " bytes"
                       : errorText(res, errors);
  return r;
}

}  // namespace http
