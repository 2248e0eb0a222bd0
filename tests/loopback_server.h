#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A test HTTP server on 127.0.0.1 and an ephemeral port. Each connection gets
// a thread; for each request head read on it the responder is called with the
// request's target and answers through the connection; returning false closes
// the connection.
class LoopbackServer {
 public:
  class Connection {
   public:
    void send(std::string_view bytes);
    // Waits until the server stops or the time runs out.
    void hold(std::chrono::milliseconds limit);
    // The head of the request being answered.
    const std::string& head() const { return head_; }

   private:
    friend class LoopbackServer;
    Connection(int fd, LoopbackServer& server) : fd_(fd), server_(server) {}
    int fd_;
    LoopbackServer& server_;
    std::string head_;
  };

  using Responder = std::function<bool(const std::string& target, Connection& c)>;

  explicit LoopbackServer(Responder responder);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  std::string url(std::string_view path) const;
  int connections() const { return connections_; }
  // The heads of all requests so far, in arrival order.
  std::vector<std::string> heads() const;

 private:
  void acceptLoop();
  void serve(int fd);

  Responder responder_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::condition_variable stopped_;
  std::vector<std::string> heads_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::thread acceptThread_;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closedPort();
