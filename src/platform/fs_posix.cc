#include "platform/fs.h"

#include <algorithm>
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

Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
  // Looked at before opening, since opening a device can do something; and
  // again after, on what was opened.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return fail(notRegularText(path));
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (f.get() < 0) return osError("open " + path, errno);
  if (::fstat(f.get(), &st) != 0) return osError("stat " + path, errno);
  if (S_ISDIR(st.st_mode)) return osError("read " + path, EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(notRegularText(path));
  std::string text;
  char chunk[65536];
  while (text.size() <= maxBytes) {
    const std::size_t want = std::min(sizeof chunk, maxBytes + 1 - text.size());
    const ssize_t n = ::read(f.get(), chunk, want);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read " + path, errno);
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

namespace {

Result<void> writeAll(UniqueFd& f, const std::string& path, std::string_view text) {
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

}  // namespace

Result<void> createPrivateFile(const std::string& path, std::string_view text) {
  UniqueFd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (f.get() < 0) return osError("open " + path, errno);
  return writeAll(f, path, text);
}

Result<void> replaceFile(const std::string& path, std::string_view text) {
  const std::string next = path + ".new";
  UniqueFd f(::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (f.get() < 0) return osError("open " + next, errno);
  if (Result<void> written = writeAll(f, next, text); !written) return written;
  // rename replaces a link at path itself, never what it points to.
  if (::rename(next.c_str(), path.c_str()) != 0) return osError("rename " + next, errno);
  return {};
}

Result<void> touchFile(const std::string& path) {
  if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) return osError("touch " + path, errno);
  return {};
}

Result<std::int64_t> modifiedAt(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return osError("stat " + path, errno);
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

}  // namespace fs
