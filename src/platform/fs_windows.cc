#include "platform/fs.h"

#include <algorithm>

#include <windows.h>

#include "platform/windows_util.h"

namespace {

// Closes a file handle on every way out.
struct FileHandle {
  HANDLE H;
  ~FileHandle() {
    if (H != INVALID_HANDLE_VALUE) ::CloseHandle(H);
  }
};

bool notFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

}  // namespace

namespace fs {

FileStatus fileStatus(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) {
    return FileStatus::Exists;
  }
  return notFound(::GetLastError()) ? FileStatus::NotFound : FileStatus::OtherError;
}

Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
  // A folder fails to open here ("Access is denied.").
  FileHandle f{::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.H == INVALID_HANDLE_VALUE) return winError("open " + path, ::GetLastError());
  // A named pipe or a device (CON, NUL) would block or never end.
  if (::GetFileType(f.H) != FILE_TYPE_DISK) return fail(notRegularText(path));
  std::string text;
  char chunk[65536];
  while (text.size() <= maxBytes) {
    const DWORD want = static_cast<DWORD>(std::min(sizeof chunk, maxBytes + 1 - text.size()));
    DWORD n = 0;
    if (!::ReadFile(f.H, chunk, want, &n, nullptr))
      return winError("read " + path, ::GetLastError());
    if (n == 0) return text;
    text.append(chunk, n);
  }
  return text;
}

Result<void> writePrivateFile(const std::string& path, std::string_view text) {
  // A new file takes the default ACL of its folder, which in a user's own
  // folder already keeps other users out.
  FileHandle f{::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.H == INVALID_HANDLE_VALUE) return winError("open " + path, ::GetLastError());
  while (!text.empty()) {
    DWORD n = 0;
    if (!::WriteFile(f.H, text.data(), static_cast<DWORD>(text.size()), &n, nullptr)) {
      return winError("write " + path, ::GetLastError());
    }
    text.remove_prefix(n);
  }
  const HANDLE h = f.H;
  f.H = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(h)) return winError("close " + path, ::GetLastError());
  return {};
}

}  // namespace fs
