#include "platform/fs.h"

#include <algorithm>
#include <optional>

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

// The access list for a new file at `path`, or nullopt where it should
// take its folder's: only in the service's data folder, whose list names
// who may read the settings there. Anywhere else (a drive's root, a public
// folder, a folder whose list is protected but open to all) the file gets
// a list of its own: the user, SYSTEM and Administrators.
Result<std::optional<SecurityDescriptor>> privateListFor(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  wchar_t* name = nullptr;
  DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), &name);
  if (n >= full.size()) {
    full.resize(n);
    n = ::GetFullPathNameW(path.c_str(), n, full.data(), &name);
  }
  const Result<std::wstring> data = dataFolderPath();
  if (n > 0 && name != nullptr && data) {
    const std::wstring folder = full.substr(0, static_cast<std::size_t>(name - full.data()));
    const std::wstring own = *data + L"\\";
    if (::CompareStringOrdinal(folder.c_str(), static_cast<int>(folder.size()), own.c_str(),
                               static_cast<int>(own.size()), TRUE) == CSTR_EQUAL) {
      return std::optional<SecurityDescriptor>();
    }
  }
  Result<std::wstring> user = currentUserSID();
  if (!user) return std::unexpected(user.error());
  Result<SecurityDescriptor> own = securityFromSDDL(privateSDDL(*user));
  if (!own) return std::unexpected(own.error());
  return std::optional<SecurityDescriptor>(std::move(*own));
}

Result<void> writeAll(FileHandle& f, const std::string& path, std::string_view text) {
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

Result<void> createPrivateFile(const std::string& path, std::string_view text) {
  const std::wstring wide = widen(path);
  Result<std::optional<SecurityDescriptor>> own = privateListFor(wide);
  if (!own) return std::unexpected(own.error());
  SECURITY_ATTRIBUTES sa{sizeof sa, *own ? (*own)->get() : nullptr, FALSE};
  FileHandle f{::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (f.H == INVALID_HANDLE_VALUE) return winError("open " + path, ::GetLastError());
  return writeAll(f, path, text);
}

Result<void> replaceFile(const std::string& path, std::string_view text) {
  const std::string next = path + ".new";
  const std::wstring wide = widen(next);
  // A link left at the new name goes, not what it leads to.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::DeleteFileW(wide.c_str());
  }
  FileHandle f{::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (f.H == INVALID_HANDLE_VALUE) return winError("open " + next, ::GetLastError());
  if (Result<void> written = writeAll(f, next, text); !written) return written;
  if (!::MoveFileExW(wide.c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return winError("rename " + next, ::GetLastError());
  }
  return {};
}

Result<void> touchFile(const std::string& path) {
  FileHandle f{::CreateFileW(widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (f.H == INVALID_HANDLE_VALUE) return winError("touch " + path, ::GetLastError());
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  if (!::SetFileTime(f.H, nullptr, nullptr, &now)) return winError("touch " + path, ::GetLastError());
  return {};
}

Result<std::int64_t> modifiedAt(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) {
    return winError("stat " + path, ::GetLastError());
  }
  // 100-ns steps since 1601.
  const std::uint64_t t = (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                          data.ftLastWriteTime.dwLowDateTime;
  return static_cast<std::int64_t>(t / 10'000'000) - 11'644'473'600;
}

}  // namespace fs
