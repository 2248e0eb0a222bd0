#include "platform/log_file_windows.h"

#include <algorithm>

#include "platform/clock.h"

bool isPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(file, &info) && info.nNumberOfLinks == 1 &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

LogFile::LogFile(std::wstring path, std::uint64_t limit, int files)
    : path_(std::move(path)), limit_(limit), files_(files) {
  open();
  // A service started again after a fault goes on where it left off: the
  // same lines again are counted, not written again.
  if (file_ == INVALID_HANDLE_VALUE || size_ == 0) return;
  constexpr std::uint64_t kTail = 4096;
  std::string tail(static_cast<std::size_t>(std::min(size_, kTail)), '\0');
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size_ - tail.size());
  DWORD n = 0;
  if (::SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) &&
      ::ReadFile(file_, tail.data(), static_cast<DWORD>(tail.size()), &n, nullptr)) {
    tail.resize(n);
    lines_.resume(tail);
  }
}

LogFile::~LogFile() { closeFile(); }

void LogFile::open() {
  // Others may read it (Notepad) while we write; write-through, so that a
  // power cut loses no line that was written. The link itself is opened,
  // never what it points to.
  file_ = ::CreateFileW(path_.c_str(),
                        FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT,
                        nullptr);
  if (file_ != INVALID_HANDLE_VALUE && !isPlainFile(file_)) closeFile();
  LARGE_INTEGER size{};
  size_ = file_ != INVALID_HANDLE_VALUE && ::GetFileSizeEx(file_, &size)
              ? static_cast<std::uint64_t>(size.QuadPart)
              : 0;
}

void LogFile::closeFile() {
  if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

void LogFile::append(std::uint64_t cut, const std::string& lines) {
  if (lines.empty()) return;
  // The report these lines replace is cut off first.
  if (cut > 0 && cut <= size_ && file_ != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size_ - cut);
    if (::SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file_)) size_ -= cut;
  }
  if (rotateBefore(size_, lines.size(), limit_)) {
    closeFile();
    // Should a rename fail (a reader that forbids it), the file grows until
    // a later write manages.
    const auto name = [&](int i) { return i == 0 ? path_ : path_ + L"." + std::to_wstring(i); };
    ::DeleteFileW(name(files_ - 1).c_str());
    for (int i = files_ - 1; i > 0; --i) {
      ::MoveFileExW(name(i - 1).c_str(), name(i).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    open();
  }
  if (file_ == INVALID_HANDLE_VALUE) open();
  LARGE_INTEGER end{};
  if (file_ != INVALID_HANDLE_VALUE) ::SetFilePointerEx(file_, end, nullptr, FILE_END);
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

void LogFile::write(std::string_view text, bool outside) {
  const Stamp now = sysclock::localStamp();
  std::lock_guard lock(mu_);
  const std::string lines = lines_.write(text, now, outside);
  append(lines_.cutBefore(), lines);
}

void LogFile::idle() {
  const Stamp now = sysclock::localStamp();
  std::lock_guard lock(mu_);
  const std::string lines = lines_.idle(now);
  append(lines_.cutBefore(), lines);
}

void LogFile::close() {
  const Stamp now = sysclock::localStamp();
  std::lock_guard lock(mu_);
  const std::string lines = lines_.close(now);
  append(lines_.cutBefore(), lines);
}
