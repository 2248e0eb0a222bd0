#include "platform/notify.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A reader that is there but never reads (a stuck or hostile status reader)
// fills its queue after a few datagrams; the sender must not wait for it.
TEST(NotifyTest, AReaderThatNeverReadsDoesNotStopTheSender) {
  char folder[] = "/tmp/tidewell-notify-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/notify";
  const int reader = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(reader, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(reader, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::setenv("NOTIFY_SOCKET", path.c_str(), 1), 0);
  ASSERT_TRUE(notify::available());

  auto sent = std::async(std::launch::async, [] {
    for (int i = 0; i < 500; ++i) notify::send("STATUS=turn " + std::to_string(i));
  });
  const bool done = sent.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(done) << "send() waited for a reader that never reads";
  // The first datagrams are there, whole.
  char buffer[64];
  const ssize_t n = ::recv(reader, buffer, sizeof buffer, MSG_DONTWAIT);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "STATUS=turn 0");
  // A sender that did wait is let go before the reader closes.
  while (!done && sent.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    while (::recv(reader, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
  }
  ::close(reader);
  ::unlink(path.c_str());
  ::rmdir(folder);
  ::unsetenv("NOTIFY_SOCKET");
}

}  // namespace
