#pragma once

// The service's log file; Windows only (elsewhere the service manager keeps
// the program's output).

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <windows.h>

#include "util/log_lines.h"

// Appends the console's lines to a file as LogLines makes them (time stamps,
// repeats folded, also across a restart: a new writer goes on from the
// file's last lines), and before the file would grow past `limit` renames it
// to "<path>.1", "<path>.1" to "<path>.2" and so on, keeping `files` in all.
// Every write reaches the disk before it returns. A file that is a link
// (a reparse point, or one with another name) is never written through.
// Write errors are ignored: there is nowhere to report them. Thread-safe.
class LogFile {
 public:
  explicit LogFile(std::wstring path, std::uint64_t limit = kLogLimit, int files = kLogFiles);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // `outside`: text's further lines came from outside the program.
  void write(std::string_view text, bool outside = false);
  // Ends a run of repeats that has gone quiet; called now and then.
  void idle();
  // Ends any run of repeats; before the process ends.
  void close();

 private:
  void open();
  void closeFile();
  void append(std::uint64_t cut, const std::string& lines);

  std::mutex mu_;
  std::wstring path_;
  std::uint64_t limit_;
  int files_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::uint64_t size_ = 0;
  // Its last line may be the count of a run in progress, rewritten each
  // minute; an hour adds at most kHourlyCap of lines.
  LogLines lines_{LogOptions{.Stamped = true, .Rewritable = true, .HourlyCap = kHourlyCap}};
};

// Whether an open file is one the service may use: a plain file with no
// other name and no reparse point, which no one else can have linked to a
// file of theirs.
bool isPlainFile(HANDLE file);
