#include "loopback_server.h"

#include <cerrno>
#include <stdexcept>

// The tests build for both systems; so does this server.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using ssize_t = long long;
namespace {
constexpr int kShutSend = SD_SEND;
constexpr int kNoSignal = 0;
constexpr int kCloexec = 0;
void closeFd(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
int acceptFd(int fd) { return static_cast<int>(::accept(static_cast<SOCKET>(fd), nullptr, nullptr)); }
// Wakes a thread blocked in accept or recv on fd: Windows (and Wine) need
// the socket closed.
constexpr bool kWakeCloses = true;
void wake(int fd) { closeFd(fd); }
// Runs during static initialization, since Winsock refuses socket calls before WSAStartup.
const bool kStarted = [] {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
}  // namespace
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
namespace {
constexpr int kShutSend = SHUT_WR;
// Without it, sending to a peer that has closed would raise SIGPIPE and end the test process.
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kCloexec = SOCK_CLOEXEC;
void closeFd(int fd) { ::close(fd); }
int acceptFd(int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
// Wakes a thread blocked in accept or recv on fd: Linux needs a shutdown,
// not a close.
constexpr bool kWakeCloses = false;
void wake(int fd) { ::shutdown(fd, SHUT_RDWR); }
}  // namespace
#endif

namespace {

int listenOnLoopback(std::uint16_t& port) {
  const int fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM | kCloexec, 0));
  // The port stays 0, so the system picks a free one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

LoopbackServer::LoopbackServer(Responder responder) : responder_(std::move(responder)) {
  // Must come before the thread starts, which uses listenFd_ at once.
  listenFd_ = listenOnLoopback(port_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock that acceptLoop takes: a new connection is either in fds_ and woken here,
    // or sees the flag and is closed there.
    stopping_ = true;
    for (int fd : fds_) wake(fd);
  }
  stopped_.notify_all();
  wake(listenFd_);
  // Joined first, so that threads_ cannot grow during the loop below.
  acceptThread_.join();
  for (std::thread& t : threads_) t.join();
  // Where waking does not close, descriptors are closed after the joins, so no thread can meet a
  // reused number.
  if (!kWakeCloses) {
    closeFd(listenFd_);
    for (int fd : fds_) closeFd(fd);
  }
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LoopbackServer::heads() const {
  std::lock_guard lock(mu_);
  return heads_;
}

void LoopbackServer::acceptLoop() {
  for (;;) {
    const int fd = acceptFd(listenFd_);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::lock_guard lock(mu_);
    if (stopping_) {
      closeFd(fd);
      return;
    }
    ++connections_;
    fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackServer::serve(int fd) {
  std::string buffer;
  Connection conn(fd, *this);
  for (;;) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      char chunk[4096];
      const ssize_t n = ::recv(fd, chunk, static_cast<int>(sizeof chunk), 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string head = buffer.substr(0, end + 4);
    // Bytes after the head stay for the next request on the connection.
    buffer.erase(0, end + 4);
    const std::size_t sp1 = head.find(' ');
    const std::size_t sp2 = head.find(' ', sp1 + 1);
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives "/a".
    const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    {
      std::lock_guard lock(mu_);
      heads_.push_back(head);
    }
    conn.head_ = head;
    if (stopping_ || !responder_(target, conn)) {
      ::shutdown(fd, kShutSend);
      return;
    }
  }
}

void LoopbackServer::Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), static_cast<int>(bytes.size()), kNoSignal);
    // The peer is gone; the rest is dropped without an error.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void LoopbackServer::Connection::hold(std::chrono::milliseconds limit) {
  std::unique_lock lock(server_.mu_);
  // Releases mu_ while waiting; the predicate ends the wait at once if the server is already
  // stopping.
  server_.stopped_.wait_for(lock, limit, [this] { return server_.stopping_.load(); });
}

std::uint16_t closedPort() {
  std::uint16_t port = 0;
  // Nothing listens on the port afterwards, unless another program takes it in the meantime.
  closeFd(listenOnLoopback(port));
  return port;
}
