#pragma once

// The service's log file; Windows only (elsewhere the service manager keeps
// the program's output).

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <windows.h>

#include "util/log_lines.h"

// Appends the console's lines to a file, each led by the local time, and
// renames the file to "<path>.1" (replacing the older one) before it would
// grow past `limit`. Every write reaches the disk before it returns. Write
// errors are ignored: there is nowhere to report them. Thread-safe.
class LogFile {
 public:
  explicit LogFile(std::wstring path, std::uint64_t limit = kLogLimit);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  void write(std::string_view text);

 private:
  void open();
  void close();

  std::mutex mu_;
  std::wstring path_;
  std::uint64_t limit_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::uint64_t size_ = 0;
  bool atLineStart_ = true;
};
