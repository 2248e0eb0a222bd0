#include "platform/install.h"

#include <algorithm>
#include <vector>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include "platform/log_file_windows.h"
#include "platform/service.h"
#include "platform/clock.h"
#include "platform/windows_util.h"

namespace {

struct Handle {
  HANDLE H = INVALID_HANDLE_VALUE;
  ~Handle() { reset(); }
  void reset() {
    if (H != INVALID_HANDLE_VALUE) ::CloseHandle(H);
    H = INVALID_HANDLE_VALUE;
  }
  bool valid() const { return H != INVALID_HANDLE_VALUE; }
};

struct ServiceHandle {
  SC_HANDLE H = nullptr;
  ~ServiceHandle() {
    if (H != nullptr) ::CloseServiceHandle(H);
  }
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const std::wstring kConfigName = L"config.txt";
const std::wstring kLogName = std::wstring(widen(service::kName)) + L".log";

// Opens the name itself: a link is opened as the link, never followed.
HANDLE openNoFollow(const std::wstring& path, DWORD access) {
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The path the system reaches through `h`, without the "\\?\" prefix.
std::wstring finalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), 0);
  if (n >= path.size()) {
    path.resize(n);
    n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), 0);
  }
  path.resize(n < path.size() ? n : 0);
  if (path.starts_with(L"\\\\?\\")) path.erase(0, 4);
  return path;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// What the system says of the name `h` was opened on. `expected` is where
// the name is: a handle that reaches anywhere else came through a link,
// which is how Wine, which reports no reparse points, shows one too.
EntryFacts factsOf(HANDLE h, const std::wstring& expected) {
  EntryFacts f;
  f.Exists = true;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) {
    f.ReparsePoint = true;  // unknown: not to be trusted
    return f;
  }
  f.Directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  f.ReparsePoint = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                   !samePath(finalPath(h), expected);
  f.Links = info.nNumberOfLinks;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &sd) == ERROR_SUCCESS) {
    wchar_t* text = nullptr;
    if (owner != nullptr && ::ConvertSidToStringSidW(owner, &text)) {
      f.Owner = narrow(text);
      ::LocalFree(text);
    }
    ::LocalFree(sd);
  }
  return f;
}

// The facts of `path`, or Exists = false when nothing is there. A name that
// cannot be opened is one we cannot trust.
EntryFacts inspect(const std::wstring& path, const std::wstring& expected, DWORD access,
                   Handle& h) {
  h.reset();
  h.H = openNoFollow(path, access);
  if (h.valid()) return factsOf(h.H, expected);
  const DWORD error = ::GetLastError();
  EntryFacts f;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return f;
  f.Exists = true;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  f.Directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  f.ReparsePoint = attributes == INVALID_FILE_ATTRIBUTES ||
                   (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return f;
}

std::string whyUnusable(const EntryFacts& f) {
  if (f.ReparsePoint) return "它是指向别处的链接";
  if (!f.Directory) return "它不是文件夹";
  return "它属于其他用户（" + (f.Owner.empty() ? std::string("未知") : f.Owner) + "）";
}

std::wstring folderSDDL(const std::wstring& service, bool withOwner) {
  return widen(dataFolderSDDL(narrow(service), withOwner));
}

std::wstring fileSDDL(const std::wstring& service, bool log) {
  return widen(dataFileSDDL(narrow(service), log));
}

Result<void> applySecurity(HANDLE h, const std::wstring& sddl, const std::wstring& path) {
  Result<SecurityDescriptor> sd = securityFromSDDL(sddl);
  if (!sd) return std::unexpected(sd.error());
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  ::GetSecurityDescriptorOwner(sd->get(), &owner, &defaulted);
  ::GetSecurityDescriptorDacl(sd->get(), &present, &dacl, &defaulted);
  DWORD rc = ::SetSecurityInfo(h, SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return winError("set the access list of " + narrow(path), rc);
  if (owner != nullptr) {
    rc = ::SetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                           nullptr);
    if (rc != ERROR_SUCCESS) return winError("set the owner of " + narrow(path), rc);
  }
  return {};
}

bool isServiceFile(const std::wstring& name) {
  return samePath(name, kConfigName) || name.starts_with(kLogName);
}

std::wstring serviceAccount() { return widen(serviceSID(service::kName)); }

}  // namespace

namespace install {

std::string commandTail() {
  // The program's name ends at its closing quote or at the first blank, as
  // Windows itself splits it.
  std::wstring_view line = ::GetCommandLineW();
  if (line.starts_with(L'"')) {
    const std::size_t close = line.find(L'"', 1);
    line.remove_prefix(close == std::wstring_view::npos ? line.size() : close + 1);
  } else {
    const std::size_t blank = line.find_first_of(L" \t");
    line.remove_prefix(blank == std::wstring_view::npos ? line.size() : blank);
  }
  if (line.starts_with(L' ')) line.remove_prefix(1);
  return narrow(line);
}

Result<std::vector<std::string>> prepareDataFolder(Role role, std::wstring folder) {
  if (folder.empty()) {
    Result<std::wstring> path = dataFolderPath();
    if (!path) return std::unexpected(path.error());
    folder = *path;
  }
  const bool installer = role == Role::Installer;
  Result<std::wstring> self = currentUserSID();
  if (!self) return std::unexpected(self.error());
  const std::wstring service = installer ? serviceAccount() : *self;
  const std::vector<std::string> trusted{narrow(service), narrow(*self)};
  const std::size_t cut = folder.find_last_of(L'\\');
  const std::wstring parent = folder.substr(0, cut), name = folder.substr(cut + 1);

  Handle up;
  up.H = ::CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (!up.valid()) return winError("open " + narrow(parent), ::GetLastError());
  const std::wstring expected = finalPath(up.H) + L"\\" + name;

  std::vector<std::string> notices;
  const DWORD access = READ_CONTROL | FILE_READ_ATTRIBUTES | (installer ? WRITE_DAC | WRITE_OWNER : 0);
  Handle dir;
  EntryFacts facts = inspect(folder, expected, access, dir);
  FolderAction action = folderAction(facts, trusted);
  if (action == FolderAction::MoveAside) {
    dir.reset();
    std::wstring aside;
    for (int attempt = 1;; ++attempt) {
      aside = parent + L"\\" + widen(movedAsideName(narrow(name), sysclock::localStamp(), attempt));
      if (::MoveFileExW(folder.c_str(), aside.c_str(), 0)) break;
      const DWORD error = ::GetLastError();
      if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) || attempt == 100) {
        return fail("数据文件夹 " + narrow(folder) + " 不能使用（" + whyUnusable(facts) +
                    "），也无法移开: " + systemText(error));
      }
    }
    notices.push_back("⚠️ 数据文件夹 " + narrow(folder) + " 不能使用（" + whyUnusable(facts) +
                      "），已移到 " + narrow(aside) + "，并新建了数据文件夹");
    action = FolderAction::Create;
  }
  if (action == FolderAction::Create) {
    // The owner is set afterwards, with the rest of the list (the service
    // cannot name another owner).
    Result<SecurityDescriptor> sd = securityFromSDDL(folderSDDL(service, false));
    if (!sd) return std::unexpected(sd.error());
    SECURITY_ATTRIBUTES sa{sizeof sa, sd->get(), FALSE};
    if (!::CreateDirectoryW(folder.c_str(), &sa)) {
      return winError("create " + narrow(folder), ::GetLastError());
    }
    facts = inspect(folder, expected, access, dir);
  }
  // What was made or found must still be the folder we checked.
  if (!dir.valid() || folderAction(facts, trusted) != FolderAction::Use) {
    return fail("数据文件夹 " + narrow(folder) + " 在检查时被改动了，请重试");
  }
  if (installer) {
    if (Result<void> set = applySecurity(dir.H, folderSDDL(service, true), folder); !set) {
      return std::unexpected(set.error());
    }
  }
  const std::wstring inside = finalPath(dir.H);

  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return winError("list " + narrow(folder), ::GetLastError());
  Result<void> outcome;
  do {
    const std::wstring entry = found.cFileName;
    if (entry == L"." || entry == L"..") continue;
    const std::wstring path = folder + L"\\" + entry;
    Handle file;
    const EntryFacts f =
        inspect(path, inside + L"\\" + entry,
                READ_CONTROL | FILE_READ_ATTRIBUTES | (installer ? WRITE_DAC | WRITE_OWNER : 0),
                file);
    if (isPlainFile(f)) {
      if (installer) {
        outcome = applySecurity(file.H, fileSDDL(service, entry.starts_with(kLogName)), path);
      }
    } else if (f.Exists && (!f.Directory || f.ReparsePoint)) {
      file.reset();
      if (!installer) {
        if (isServiceFile(entry)) {
          outcome = fail(narrow(path) + " 是指向别处的链接，服务不会读写它；"
                         "请以管理员身份修复安装（“设置”→“应用”→ Tidewell_Net_AutoLogin → 修改 → 修复）");
        }
      } else if (::DeleteFileW(path.c_str()) || ::RemoveDirectoryW(path.c_str())) {
        notices.push_back("⚠️ " + narrow(path) + " 是指向别处的链接，已删除这个链接（它指向的文件没有改动）");
      } else {
        outcome = winError("remove the link " + narrow(path), ::GetLastError());
      }
    }
  } while (outcome && ::FindNextFileW(search, &found));
  ::FindClose(search);
  if (!outcome) return std::unexpected(outcome.error());
  if (!::SetCurrentDirectoryW(folder.c_str())) {
    return winError("enter " + narrow(folder), ::GetLastError());
  }
  return notices;
}

std::string workingFolder() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
  if (n >= path.size()) {
    path.resize(n);
    n = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
  }
  path.resize(n < path.size() ? n : 0);
  return narrow(path);
}

Result<void> replaceConfig(std::string_view text) {
  const std::wstring fresh = kConfigName + L".new";
  // Whatever is left of an earlier try goes; a link only loses its name.
  ::DeleteFileW(fresh.c_str());
  Result<SecurityDescriptor> sd = securityFromSDDL(fileSDDL(serviceAccount(), false));
  if (!sd) return std::unexpected(sd.error());
  SECURITY_ATTRIBUTES sa{sizeof sa, sd->get(), FALSE};
  Handle f;
  f.H = ::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  if (!f.valid()) return winError("create " + narrow(fresh), ::GetLastError());
  while (!text.empty()) {
    DWORD n = 0;
    if (!::WriteFile(f.H, text.data(), static_cast<DWORD>(text.size()), &n, nullptr)) {
      return winError("write " + narrow(fresh), ::GetLastError());
    }
    text.remove_prefix(n);
  }
  if (!::FlushFileBuffers(f.H)) return winError("write " + narrow(fresh), ::GetLastError());
  f.reset();
  if (!::MoveFileExW(fresh.c_str(), kConfigName.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return winError("replace config.txt", ::GetLastError());
  }
  return {};
}

bool awaitDaemonExit(std::chrono::milliseconds limit) {
  std::wstring self(MAX_PATH, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (n == 0 || n >= self.size()) return false;
  self.resize(n);
  const std::wstring daemon =
      self.substr(0, self.rfind(L'\\') + 1) + L"Tidewell_Net_AutoLogin.exe";

  std::vector<HANDLE> running;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                         entry.th32ProcessID);
    if (process == nullptr) continue;
    std::wstring image(MAX_PATH, L'\0');
    DWORD size = static_cast<DWORD>(image.size());
    if (::QueryFullProcessImageNameW(process, 0, image.data(), &size) &&
        samePath(image.substr(0, size), daemon)) {
      running.push_back(process);
    } else {
      ::CloseHandle(process);
    }
  }
  ::CloseHandle(snapshot);
  bool ended = true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (const HANDLE process : running) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const DWORD wait = static_cast<DWORD>(std::max<long long>(0, left.count()));
    if (::WaitForSingleObject(process, wait) != WAIT_OBJECT_0) ended = false;
    ::CloseHandle(process);
  }
  return ended;
}

namespace {

Result<void> openService(std::string_view name, DWORD access, ServiceHandle& manager,
                         ServiceHandle& service) {
  manager.H = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager.H == nullptr) return winError("open the service manager", ::GetLastError());
  service.H = ::OpenServiceW(manager.H, widen(name).c_str(), access);
  if (service.H == nullptr) return winError("open the service " + std::string(name), ::GetLastError());
  return {};
}

}  // namespace

Result<void> setRecovery(std::string_view name, const RecoveryPlan& plan) {
  ServiceHandle manager, service;
  // A restart action needs the right to start the service.
  if (Result<void> opened = openService(name, SERVICE_CHANGE_CONFIG | SERVICE_START, manager, service);
      !opened) {
    return opened;
  }
  std::vector<SC_ACTION> actions;
  for (const std::uint32_t delay : plan.RestartDelaysMs) actions.push_back({SC_ACTION_RESTART, delay});
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = plan.ResetSeconds;
  failure.cActions = static_cast<DWORD>(actions.size());
  failure.lpsaActions = actions.data();
  if (!::ChangeServiceConfig2W(service.H, SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) {
    return winError("set the service's failure actions", ::GetLastError());
  }
  SERVICE_FAILURE_ACTIONS_FLAG flag{plan.OnNonCrashFailures ? TRUE : FALSE};
  if (!::ChangeServiceConfig2W(service.H, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag)) {
    // Every Windows since Vista knows this setting; a service manager that
    // does not (Wine's) still restarts after a crash.
    if (::GetLastError() != ERROR_INVALID_LEVEL) {
      return winError("set the service's failure actions flag", ::GetLastError());
    }
  }
  return {};
}

Result<void> startService(std::string_view name) {
  ServiceHandle manager, service;
  if (Result<void> opened = openService(name, SERVICE_START, manager, service); !opened) {
    return opened;
  }
  if (!::StartServiceW(service.H, 0, nullptr) &&
      ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    return winError("start the service", ::GetLastError());
  }
  return {};
}

Result<void> restartService(std::string_view name, std::chrono::milliseconds limit) {
  ServiceHandle manager, service;
  if (Result<void> opened = openService(
          name, SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS, manager, service);
      !opened) {
    return opened;
  }
  SERVICE_STATUS status{};
  if (!::ControlService(service.H, SERVICE_CONTROL_STOP, &status) &&
      ::GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
    return winError("stop the service", ::GetLastError());
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (::QueryServiceStatus(service.H, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    if (std::chrono::steady_clock::now() > deadline) return fail("the service did not stop in time");
    ::Sleep(100);
  }
  if (!::StartServiceW(service.H, 0, nullptr) &&
      ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    return winError("start the service", ::GetLastError());
  }
  return {};
}

void reportEvent(EventKind kind, std::string_view text) {
  const HANDLE source = ::RegisterEventSourceW(nullptr, widen(service::kName).c_str());
  if (source == nullptr) return;
  const WORD type = kind == EventKind::Error     ? EVENTLOG_ERROR_TYPE
                    : kind == EventKind::Warning ? EVENTLOG_WARNING_TYPE
                                                 : EVENTLOG_INFORMATION_TYPE;
  const std::wstring wide = widen(text);
  const wchar_t* strings[] = {wide.c_str()};
  // Event 1 is "%1" in the program's message table: the text as it is.
  ::ReportEventW(source, type, 0, 1, nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(source);
}

Result<void> runAndWait(const std::string& commandLine) {
  std::wstring line = widen(commandLine);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
    return winError("run " + commandLine, ::GetLastError());
  }
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return {};
}

void showMessage(std::string_view text, bool error) {
  ::MessageBoxW(nullptr, widen(text).c_str(), widen(service::kName).c_str(),
                MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

std::string systemProgram(std::string_view name) {
  wchar_t dir[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  return narrow(std::wstring_view(dir, n < MAX_PATH ? n : 0)) + "\\" + std::string(name);
}

}  // namespace install
