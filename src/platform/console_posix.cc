#include "platform/console.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <unistd.h>

namespace {

std::atomic<console::Sink> gSink{nullptr};

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

namespace console {

void emit(std::string_view text, bool outside) {
  if (const Sink sink = gSink.load()) return sink(text, outside);
  writeAll(STDOUT_FILENO, text);
}

void err(std::string_view text) {
  if (const Sink sink = gSink.load()) return sink(text, false);
  writeAll(STDERR_FILENO, text);
}

void redirect(Sink sink) { gSink.store(sink); }

void writeOut(std::string_view text) { writeAll(STDOUT_FILENO, text); }

}  // namespace console
