#include "platform/fs.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_util.h"

namespace fs {

FileStatus fileStatus(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return FileStatus::Exists;
  return errno == ENOENT ? FileStatus::NotFound : FileStatus::OtherError;
}

Result<std::string> readFile(const std::string& path) {
  UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.get() < 0) return osError("open " + path, errno);
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(f.get(), chunk, sizeof chunk);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read " + path, errno);
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

Result<void> writePrivateFile(const std::string& path, std::string_view text) {
  UniqueFd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (f.get() < 0) return osError("open " + path, errno);
  while (!text.empty()) {
    const ssize_t n = ::write(f.get(), text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write " + path, errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (f.close() != 0) return osError("close " + path, errno);
  return {};
}

}  // namespace fs
