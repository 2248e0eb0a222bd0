#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace fs {

enum class FileStatus {
  Exists,
  NotFound,     // the file, or a directory on its path, does not exist
  OtherError,   // the status could not be read for another reason
};

// Whether path exists; only a not-found result counts as NotFound.
FileStatus fileStatus(const std::string& path);

// The file's bytes, at most maxBytes + 1 of them, so a caller can tell a
// file past its limit. Links are followed; anything but a regular file (a
// FIFO, a device, a directory) errs without being read or waited on. Errs
// with the system's text, e.g. "open config.txt: Permission denied".
[[nodiscard]] Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

// The error for a path that names no regular file, alike on every system.
inline std::string notRegularText(const std::string& path) {
  return "open " + path + ": not a regular file";
}

// Creates path, readable and writable by its owner only, and writes text to
// it. Errs where something stands there already, also a link: a caller
// that found nothing there must not write into what appeared since. A file
// created before a failed write stays. On Windows the file gets its own
// access list (the user, SYSTEM, Administrators), except in the service's
// data folder, whose list it takes.
[[nodiscard]] Result<void> createPrivateFile(const std::string& path, std::string_view text);

// Writes text to path so that a reader finds the old bytes or the new ones,
// never a part: into "<path>.new" beside it, then renamed over it. Errs
// with the system's text; a link at either name is not followed.
[[nodiscard]] Result<void> replaceFile(const std::string& path, std::string_view text);

// Sets path's modification time to now, its bytes untouched (a sign of
// life that costs one system call). Errs with the system's text.
[[nodiscard]] Result<void> touchFile(const std::string& path);

// When path was last modified, in seconds since 1970 (UTC).
[[nodiscard]] Result<std::int64_t> modifiedAt(const std::string& path);

}  // namespace fs
