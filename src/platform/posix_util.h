#pragma once

// Shared by the POSIX facilities only.

#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

#include "util/error.h"

// "<what>: <the system's text for err>", the one form every POSIX facility
// words its errors in, e.g. "open config.txt: Permission denied".
inline std::unexpected<Error> osError(std::string_view what, int err) {
  return fail(std::string(what) + ": " + std::strerror(err));
}

// Owns a file descriptor and closes it on every way out.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }

  // Closes now, for callers that must see the close's error.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};
