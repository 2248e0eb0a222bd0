#include "platform/log_file_windows.h"

LogFile::LogFile(std::wstring path, std::uint64_t limit) : path_(std::move(path)), limit_(limit) {
  open();
}

LogFile::~LogFile() { close(); }

void LogFile::open() {
  // Others may read it (Notepad) while we write; write-through, so that a
  // power cut loses no line that was written.
  file_ = ::CreateFileW(path_.c_str(), FILE_APPEND_DATA,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  LARGE_INTEGER size{};
  size_ = file_ != INVALID_HANDLE_VALUE && ::GetFileSizeEx(file_, &size)
              ? static_cast<std::uint64_t>(size.QuadPart)
              : 0;
}

void LogFile::close() {
  if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

void LogFile::write(std::string_view text) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  const Stamp stamp{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  std::lock_guard lock(mu_);
  const std::string lines = stampLines(text, stamp, atLineStart_);
  if (rotateBefore(size_, lines.size(), limit_)) {
    close();
    // Should the rename fail (a reader that forbids it), the file grows
    // until a later write manages.
    ::MoveFileExW(path_.c_str(), (path_ + L".1").c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    open();
  }
  if (file_ == INVALID_HANDLE_VALUE) open();
  std::string_view left = lines;
  while (!left.empty() && file_ != INVALID_HANDLE_VALUE) {
    DWORD n = 0;
    if (!::WriteFile(file_, left.data(), static_cast<DWORD>(left.size()), &n, nullptr) || n == 0) {
      break;
    }
    left.remove_prefix(n);
    size_ += n;
  }
}
