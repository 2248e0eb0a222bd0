#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace http {

// Limits of one exchange. Redirects are followed up to MaxRedirects (nine:
// ten requests in all); a proxy named in the usual environment variables is
// used.
struct Limits {
  std::chrono::milliseconds Connect{30000};
  std::chrono::milliseconds Total{30000};  // connecting, every hop and the whole body
  long MaxRedirects = 9;
  std::size_t MaxBody = std::size_t{1} << 20;  // a larger body fails the read
};

enum class Stage {
  Answered,       // Status and Body hold the final answer
  RequestFailed,  // no final answer: Error says why
  BodyFailed,     // the final head arrived, its body could not be read: Error says why
};

struct Response {
  Stage Outcome = Stage::RequestFailed;
  long Status = 0;
  std::string Body;
  std::string Error;
};

// An HTTP/1.1 client for plain GET requests. It keeps idle connections for
// later requests, so one client serves a whole process; not thread-safe.
class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The final status after redirects, taken as soon as its head is in; the
  // body is never read. nullopt when no final answer came within the limit.
  std::optional<long> headStatus(const std::string& url, std::chrono::milliseconds limit,
                                 long maxRedirects = 9);

  // Sends the GET, asking for compression and decoding it, and reads the whole answer.
  Response get(const std::string& url, const Limits& limits);

 private:
  void* handle_;  // CURL* on POSIX, the session handle on Windows
};

}  // namespace http
