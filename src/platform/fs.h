#pragma once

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

// The whole file; errs with the system's text, e.g. "open config.txt: …".
[[nodiscard]] Result<std::string> readFile(const std::string& path);

// Creates or truncates path, readable and writable by its owner only, and
// writes text to it. A file created before a failed write stays.
[[nodiscard]] Result<void> writePrivateFile(const std::string& path, std::string_view text);

}  // namespace fs
