#include "platform/install.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <tlhelp32.h>
#include <shellapi.h>
#include <userenv.h>
#include <wtsapi32.h>

#include "platform/log_file_windows.h"
#include "platform/service.h"
#include "platform/clock.h"
#include "platform/windows_util.h"

namespace {

// Owns one handle and closes it on scope exit. Empty is INVALID_HANDLE_VALUE, which CreateFileW
// returns on failure, so a result can be stored unchecked and tested with valid(); calls that fail
// with null do not fit here. Pass it by reference, since a copy would close the same handle twice.
struct Handle {
  HANDLE H = INVALID_HANDLE_VALUE;
  ~Handle() { reset(); }
  void reset() {
    if (H != INVALID_HANDLE_VALUE) ::CloseHandle(H);
    H = INVALID_HANDLE_VALUE;
  }
  bool valid() const { return H != INVALID_HANDLE_VALUE; }
};

// The service manager's counterpart of Handle: its open calls fail with null, and its handles need
// CloseServiceHandle. Where a manager and a service are declared in that order, the service is
// closed first.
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
  // FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened at all, so one call serves
  // files and folders. OPEN_EXISTING means a missing name is an error and is not created.
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The path the system reaches through `h`, without the "\\?\" prefix.
std::wstring finalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  // When the buffer is too small the call returns the size needed, terminating null included;
  // otherwise it returns the length without it. For a path of 299 characters the first call gives
  // 300, the buffer grows to 300, and the second gives 299.
  DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), 0);
  if (n >= path.size()) {
    path.resize(n);
    n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), 0);
  }
  // A failed call (0), or a path that grew again between the two calls, leaves an empty string. An
  // empty path matches no expected one, so factsOf then takes the entry for a link.
  path.resize(n < path.size() ? n : 0);
  if (path.starts_with(L"\\\\?\\")) path.erase(0, 4);
  return path;
}

// Compares by code unit and ignores case, without the user's locale, which is close to how Windows
// itself compares file names.
bool samePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Gives the "S-1-..." form of a SID, or "" for a null or invalid one; the system allocates the
// text, so it is freed here.
std::string sidText(void* sid) {
  wchar_t* text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return {};
  std::string out = narrow(text);
  ::LocalFree(text);
  return out;
}

// Eight random hexadecimal digits.
std::string randomToken() {
  unsigned char bytes[4] = {};
  ::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The high half of each byte comes first: 0xA3 becomes "a3", and four bytes make eight digits.
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Deletes the name `h` was opened on (with DELETE access), not whatever
// the path names by now; a link loses its name, what it leads to stays.
bool deleteByHandle(HANDLE h) {
  // This only marks the file for deletion. The name goes when the last handle to it closes, so the
  // caller must let go of its own handle too.
  FILE_DISPOSITION_INFO info{TRUE};
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
}

// The folder's handle, held for the rest of the run without letting anyone
// delete or rename it.
HANDLE gHeldFolder = INVALID_HANDLE_VALUE;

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
  // Two tests, either of which is enough: the attribute on the entry itself, or a real path that
  // differs from where the entry should be.
  f.ReparsePoint = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                   !samePath(finalPath(h), expected);
  f.Links = info.nNumberOfLinks;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The owner and list pointers point into `sd`, so both are read out before it is freed.
  if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &sd) == ERROR_SUCCESS) {
    f.Owner = sidText(owner);
    // A null list is not an empty one: Windows takes it as full access for everyone, while an
    // empty list grants nothing. The flag keeps the two apart, as both leave f.Dacl empty.
    f.HasDacl = dacl != nullptr;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!::GetAce(dacl, i, &ace)) continue;
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
        // Both kinds begin alike: the header, the mask, the SID.
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        f.Dacl.push_back({header->AceType == ACCESS_ALLOWED_ACE_TYPE,
                          sidText(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask});
      } else {
        f.Dacl.push_back({true, "", 0xFFFFFFFF});  // a kind we cannot read: no trust
      }
    }
    ::LocalFree(sd);
  }
  return f;
}

// The facts of `path`, or Exists = false when nothing is there. A name that
// cannot be opened is one we cannot trust.
EntryFacts inspect(const std::wstring& path, const std::wstring& expected, DWORD access,
                   Handle& h) {
  // Drops whatever the caller's handle held before, so the same Handle can be used for a second
  // look after the folder is moved or made.
  h.reset();
  h.H = openNoFollow(path, access);
  // The open handle stays with the caller, so later changes reach the very entry whose facts are
  // returned, even if the path is given to something else meanwhile.
  if (h.valid()) return factsOf(h.H, expected);
  const DWORD error = ::GetLastError();
  EntryFacts f;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return f;
  f.Exists = true;
  // Without a handle only the attributes can be asked for, by path; the owner stays empty. If even
  // they are refused, the entry counts as a link.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  f.Directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  f.ReparsePoint = attributes == INVALID_FILE_ATTRIBUTES ||
                   (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return f;
}

// The reasons are tried in this order because the later ones only mean something once the earlier
// are ruled out: the owner is named only for a real folder. An owner that could not be read is
// shown as unknown.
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

// The handle must have been opened with WRITE_DAC, and with WRITE_OWNER where the SDDL names an
// owner. Errors come back as the return value of SetSecurityInfo, not through GetLastError.
Result<void> applySecurity(HANDLE h, const std::wstring& sddl, const std::wstring& path) {
  // Must outlive both calls below: `owner` and `dacl` point into this descriptor.
  Result<SecurityDescriptor> sd = securityFromSDDL(sddl);
  if (!sd) return std::unexpected(sd.error());
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  ::GetSecurityDescriptorOwner(sd->get(), &owner, &defaulted);
  ::GetSecurityDescriptorDacl(sd->get(), &present, &dacl, &defaulted);
  // The protected flag cuts the entry off from its parent's inheritable entries; without it they
  // would be merged into the list set here.
  DWORD rc = ::SetSecurityInfo(h, SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return winError("set the access list of " + narrow(path), rc);
  // The owner is set by a call of its own, and only where the SDDL carries one.
  if (owner != nullptr) {
    rc = ::SetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                           nullptr);
    if (rc != ERROR_SUCCESS) return winError("set the owner of " + narrow(path), rc);
  }
  return {};
}

// The log is matched by prefix, so names that only add something to the end of kLogName count as
// the service's too.
bool isServiceFile(const std::wstring& name) {
  return samePath(name, kConfigName) || name.starts_with(kLogName) ||
         samePath(name, std::wstring(install::kEventMemoryFile));
}

// The files the service writes itself: its logs and its event memory.
bool serviceWrites(const std::wstring& name) {
  return name.starts_with(kLogName) || samePath(name, std::wstring(install::kEventMemoryFile));
}

std::wstring serviceAccount() { return widen(serviceSID(service::kName)); }

}  // namespace

namespace install {

std::string commandTail() {
  // The program's name ends at its closing quote or at the first blank, as
  // Windows itself splits it.
  std::wstring_view line = ::GetCommandLineW();
  // Example: for `"C:\My App\x.exe" /d C:\Some Dir` the tail is `/d C:\Some Dir`. A quote that is
  // never closed leaves an empty tail.
  if (line.starts_with(L'"')) {
    const std::size_t close = line.find(L'"', 1);
    line.remove_prefix(close == std::wstring_view::npos ? line.size() : close + 1);
  } else {
    const std::size_t blank = line.find_first_of(L" \t");
    line.remove_prefix(blank == std::wstring_view::npos ? line.size() : blank);
  }
  // Only the one separating space goes; further blanks are part of what the installer wrote and
  // are kept.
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
  // The installer runs under another account, so it derives the service's SID from the service's
  // name; the service takes its own from its token.
  const std::wstring service = installer ? serviceAccount() : *self;
  // The owners folderAction is told to accept. For the service both entries are the same SID.
  const std::vector<std::string> trusted{narrow(service), narrow(*self)};
  // `folder` must be a full path: C:\ProgramData\X is split into the parent C:\ProgramData and the
  // name X.
  const std::size_t cut = folder.find_last_of(L'\\');
  const std::wstring parent = folder.substr(0, cut), name = folder.substr(cut + 1);

  // The parent is opened with links followed, on purpose: `expected` then holds its real location,
  // and only a link in the last part of the path makes the folder's own path differ from it.
  Handle up;
  up.H = ::CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (!up.valid()) return winError("open " + narrow(parent), ::GetLastError());
  const std::wstring expected = finalPath(up.H) + L"\\" + name;

  std::vector<std::string> notices;
  // The installer's extra rights are for applySecurity, which works through this same handle. The
  // service asks only to read, since it changes no lists.
  const DWORD access = READ_CONTROL | FILE_READ_ATTRIBUTES | (installer ? WRITE_DAC | WRITE_OWNER : 0);
  Handle dir;
  EntryFacts facts = inspect(folder, expected, access, dir);
  FolderAction action = folderAction(facts, trusted);
  // Only the installer makes the folder: one the service made could carry
  // what a user planted in a folder of that name in the meantime.
  if (!installer && action != FolderAction::Use) {
    return fail("数据文件夹 " + narrow(folder) +
                (action == FolderAction::Create ? " 不存在" : " 不能使用（" + whyUnusable(facts) + "）") +
                "；请以管理员身份修复安装（“设置”→“应用”→ Tidewell_Net_AutoLogin → 修改 → 修复）");
  }
  if (action == FolderAction::MoveAside) {
    // This handle still refers to the folder being moved away; it is released first and filled
    // again once the new folder exists.
    dir.reset();
    const std::wstring aside =
        parent + L"\\" + widen(movedAsideName(narrow(name), sysclock::localStamp(), randomToken()));
    // Without flags the move neither replaces an existing name nor copies to another volume. The
    // new name has the same parent, so this is a plain rename and the contents go along untouched.
    if (!::MoveFileExW(folder.c_str(), aside.c_str(), 0)) {
      const DWORD error = ::GetLastError();
      const std::string why = "数据文件夹 " + narrow(folder) + " 不能使用（" + whyUnusable(facts) + "），";
      if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
        return fail(why + "也无法移开：有程序正在使用它。请关闭正在使用它的程序（例如打开着这个文件夹的"
                          "资源管理器窗口），或重新启动电脑，然后再安装一次。");
      }
      return fail(why + "也无法移开: " + systemText(error));
    }
    notices.push_back("⚠️ 数据文件夹 " + narrow(folder) + " 不能使用（" + whyUnusable(facts) +
                      "），已移到 " + narrow(aside) + "，并新建了数据文件夹");
    // From here the case is that of a missing folder, so the next block makes it.
    action = FolderAction::Create;
  }
  if (action == FolderAction::Create) {
    // The owner is set afterwards, with the rest of the list (the service
    // cannot name another owner).
    Result<SecurityDescriptor> sd = securityFromSDDL(folderSDDL(service, false));
    if (!sd) return std::unexpected(sd.error());
    // The list is passed to the creation itself, so the folder has it from the first moment on.
    SECURITY_ATTRIBUTES sa{sizeof sa, sd->get(), FALSE};
    // Fails if the name exists by now, so a folder that someone else made in between is not taken
    // for ours.
    if (!::CreateDirectoryW(folder.c_str(), &sa)) {
      return winError("create " + narrow(folder), ::GetLastError());
    }
    // The facts so far describe a missing name or the folder moved aside, and `dir` is empty; both
    // are taken afresh from the new folder.
    facts = inspect(folder, expected, access, dir);
  }
  // What was made or found must still be the folder we checked.
  if (!dir.valid() || folderAction(facts, trusted) != FolderAction::Use) {
    return fail("数据文件夹 " + narrow(folder) + " 在检查时被改动了，请重试");
  }
  if (installer) {
    // This comes before the walk through the entries, so the new list already governs who may add
    // names while they are checked. A folder just created gets its owner here.
    if (Result<void> set = applySecurity(dir.H, folderSDDL(service, true), folder); !set) {
      return std::unexpected(set.error());
    }
  }
  // The folder's real path. Each entry below must resolve to this path plus its own name, or it
  // counts as a link.
  const std::wstring inside = finalPath(dir.H);

  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return winError("list " + narrow(folder), ::GetLastError());
  Result<void> outcome;
  do {
    const std::wstring entry = found.cFileName;
    // In a do-while loop `continue` goes to the condition, so FindNextFileW still moves on to the
    // next entry.
    if (entry == L"." || entry == L"..") continue;
    const std::wstring path = folder + L"\\" + entry;
    Handle file;
    // DELETE is asked for now so that a link can later be removed through the handle that was
    // checked, without opening its path again.
    const EntryFacts f =
        inspect(path, inside + L"\\" + entry,
                READ_CONTROL | FILE_READ_ATTRIBUTES |
                    (installer ? WRITE_DAC | WRITE_OWNER | DELETE : 0),
                file);
    if (isPlainFile(f)) {
      if (installer) {
        outcome = applySecurity(file.H, fileSDDL(service, serviceWrites(entry)), path);
      }
    } else if (f.Exists && (!f.Directory || f.ReparsePoint)) {
      if (!installer) {
        // The service stops only for names it reads or writes itself; a link under another name
        // does not keep it from starting.
        if (isServiceFile(entry)) {
          outcome = fail(narrow(path) + " 是指向别处的链接，服务不会读写它；"
                         "请以管理员身份修复安装（“设置”→“应用”→ Tidewell_Net_AutoLogin → 修改 → 修复）");
        }
      } else if (file.valid() && deleteByHandle(file.H)) {
        notices.push_back("⚠️ " + narrow(path) + " 是指向别处的链接，已删除这个链接（它指向的文件没有改动）");
      } else {
        outcome = winError("remove the link " + narrow(path), ::GetLastError());
      }
    }
  } while (outcome && ::FindNextFileW(search, &found));
  ::FindClose(search);
  if (!outcome) return std::unexpected(outcome.error());
  // The functions that take bare file names depend on this: they resolve them against the working
  // directory.
  if (!::SetCurrentDirectoryW(folder.c_str())) {
    return winError("enter " + narrow(folder), ::GetLastError());
  }
  // From here on no one renames or deletes the folder under us: the handle
  // that checked it lets others share it (it was opened before the checks),
  // this one does not, and it is the same folder.
  Handle held;
  held.H = ::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION a, b;
  // Volume serial number and file index together identify a folder. `dir` is still open here, so
  // its index cannot have passed to another folder, and equal numbers mean that the path still
  // leads to the folder checked above.
  if (!held.valid() || !::GetFileInformationByHandle(held.H, &a) ||
      !::GetFileInformationByHandle(dir.H, &b) || a.dwVolumeSerialNumber != b.dwVolumeSerialNumber ||
      a.nFileIndexHigh != b.nFileIndexHigh || a.nFileIndexLow != b.nFileIndexLow) {
    return fail("数据文件夹 " + narrow(folder) + " 在检查时被改动了，或有程序正在使用它，请重试");
  }
  // A second call in the same run replaces the held handle. No lock guards gHeldFolder, so calls
  // must not overlap.
  if (gHeldFolder != INVALID_HANDLE_VALUE) ::CloseHandle(gHeldFolder);
  // Hands ownership over: `held` is left empty, so its destructor does not close the handle kept
  // for the run.
  gHeldFolder = std::exchange(held.H, INVALID_HANDLE_VALUE);
  return notices;
}

void releaseDataFolder() {
  if (gHeldFolder != INVALID_HANDLE_VALUE) ::CloseHandle(gHeldFolder);
  gHeldFolder = INVALID_HANDLE_VALUE;
}

void noteInLog(const std::vector<std::string>& notices) {
  if (notices.empty()) return;
  {
    // The inner block ends the log object's life before the file is opened again to set its list.
    LogFile log(kLogName);
    for (const std::string& notice : notices) log.write(notice + "\n");
  }
  // Made now by the installer, the log would take the folder's list for
  // others' files, which lets the service only read it: it gets the log's.
  Handle h;
  h.H = openNoFollow(kLogName, READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES);
  // A log that is a link or anything else but a plain file keeps its list. A failure is dropped,
  // as the function has no way to report one.
  if (h.valid() && isPlainFile(h.H)) (void)applySecurity(h.H, fileSDDL(serviceAccount(), true), kLogName);
}

std::string workingFolder() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
  // As in finalPath, a result not below the buffer's size is the size needed, null included; a
  // failure or a second misfit gives "".
  if (n >= path.size()) {
    path.resize(n);
    n = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
  }
  path.resize(n < path.size() ? n : 0);
  return narrow(path);
}

Result<void> replaceConfig(std::string_view text) { return replaceFile(narrow(kConfigName), text); }

void removeFile(std::string_view name) {
  Handle h;
  // Asks for DELETE on the name itself, so a link is removed and not its target. A missing file or
  // a refusal passes silently.
  h.H = openNoFollow(widen(name), DELETE | FILE_READ_ATTRIBUTES);
  if (h.valid()) deleteByHandle(h.H);
}

Result<void> replaceFile(std::string_view name, std::string_view text) {
  const std::wstring target = widen(name);
  const std::wstring fresh = target + L".new";
  // Whatever is left of an earlier try goes; a link only loses its name.
  removeFile(narrow(fresh));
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
  if (!::MoveFileExW(fresh.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return winError("replace " + std::string(name), ::GetLastError());
  }
  return {};
}

bool awaitExit(std::string_view name, std::chrono::milliseconds limit) {
  const std::wstring daemon = widen(besideThis(name));
  if (daemon.empty()) return false;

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

// Fills both handles for the caller, whose ServiceHandles close them, also when only the manager
// could be opened. `access` must name each right the caller will use on the service.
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
  // Must live until the ChangeServiceConfig2W call, since `failure` only points into it. Delays
  // are in milliseconds, the reset period in seconds. Delays of 5000 and 60000 restart after 5 s,
  // then after 60 s, and the last action repeats for later failures.
  std::vector<SC_ACTION> actions;
  for (const std::uint32_t delay : plan.RestartDelaysMs) actions.push_back({SC_ACTION_RESTART, delay});
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = plan.ResetSeconds;
  failure.cActions = static_cast<DWORD>(actions.size());
  failure.lpsaActions = actions.data();
  if (!::ChangeServiceConfig2W(service.H, SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) {
    return winError("set the service's failure actions", ::GetLastError());
  }
  // By default Windows acts only when the process dies without reporting that it stopped. With
  // TRUE it also acts when the service reports a stop with an error code.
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
  // Success means the start was accepted; the service may still be starting when this returns.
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
  // The call only asks for the stop. A service that is not running counts as stopped already, and
  // the loop below ends at its first query.
  if (!::ControlService(service.H, SERVICE_CONTROL_STOP, &status) &&
      ::GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
    return winError("stop the service", ::GetLastError());
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Polls every 100 ms. The state is asked before the clock, so even a limit of 0 gets one look. A
  // query that fails also ends the loop, and the start below then reports what is wrong.
  while (::QueryServiceStatus(service.H, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    if (std::chrono::steady_clock::now() > deadline) return fail("the service did not stop in time");
    ::Sleep(100);
  }
  // Already running is accepted here as well: something else may have started the service since it
  // stopped.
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
  // Points into `wide`, which must therefore live until the event is written.
  const wchar_t* strings[] = {wide.c_str()};
  // Event 1 is "%1" in the program's message table: the text as it is.
  ::ReportEventW(source, type, 0, 1, nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(source);
}

Result<void> runAndWait(const std::string& commandLine) {
  // CreateProcessW may write into the command line it is given, so it gets a buffer of our own
  // that can be changed.
  std::wstring line = widen(commandLine);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // With no program name given, Windows takes the program from the start of the command line, so a
  // path with blanks must be quoted there. The result tells only whether the program started; its
  // exit code is not looked at.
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
  // This is the system folder, so notepad.exe becomes C:\Windows\System32\notepad.exe on a usual
  // setup. A result of MAX_PATH or more means the buffer was too small, and the folder part is
  // then left empty.
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  return narrow(std::wstring_view(dir, n < MAX_PATH ? n : 0)) + "\\" + std::string(name);
}

}  // namespace install

namespace install {

std::optional<std::string> readOwnFile(std::wstring_view name, std::size_t maxBytes) {
  Handle f;
  f.H = ::CreateFileW(std::wstring(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  LARGE_INTEGER size{};
  if (!f.valid() || !isPlainFile(f.H) || !::GetFileSizeEx(f.H, &size) ||
      static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    DWORD n = 0;
    if (!::ReadFile(f.H, text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr)) {
      return std::nullopt;
    }
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  return text;
}

void writeOwnFile(std::wstring_view name, std::string_view text) {
  Handle f;
  // OPEN_ALWAYS does not empty an existing file as CREATE_ALWAYS would, so nothing has been
  // changed yet when the check below turns away a link or another kind of entry.
  f.H = ::CreateFileW(std::wstring(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (!f.valid() || !isPlainFile(f.H)) return;
  DWORD n = 0;
  // Writing starts at the front, and the file is then cut where it ended: 40 new bytes over 100
  // old ones leave 40. If the write fails, the file is not cut.
  if (::WriteFile(f.H, text.data(), static_cast<DWORD>(text.size()), &n, nullptr)) {
    ::SetEndOfFile(f.H);
  }
}

}  // namespace install

namespace install {

int serviceStateCode(std::string_view name) {
  ServiceHandle manager, service;
  manager.H = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager.H == nullptr) return -1;
  service.H = ::OpenServiceW(manager.H, widen(name).c_str(), SERVICE_QUERY_STATUS);
  // Real states start at 1 (SERVICE_STOPPED), which leaves 0 free for "not installed". A refusal
  // for any other reason, such as missing rights, gives -1.
  if (service.H == nullptr) return ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : -1;
  SERVICE_STATUS status{};
  if (!::QueryServiceStatus(service.H, &status)) return -1;
  return static_cast<int>(status.dwCurrentState);
}

std::string fileTail(std::wstring_view name, std::size_t bytes) {
  Handle f;
  f.H = ::CreateFileW(std::wstring(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  LARGE_INTEGER size{};
  if (!f.valid() || !isPlainFile(f.H) || !::GetFileSizeEx(f.H, &size)) return {};
  const std::uint64_t total = static_cast<std::uint64_t>(size.QuadPart);
  // For a file of 1000 bytes and `bytes` of 300, `want` is 300 and reading starts at 700. A file
  // of 100 bytes is read whole, from 0.
  const std::uint64_t want = std::min<std::uint64_t>(total, bytes);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(total - want);
  std::string text(static_cast<std::size_t>(want), '\0');
  DWORD n = 0;
  if (!::SetFilePointerEx(f.H, at, nullptr, FILE_BEGIN) ||
      !::ReadFile(f.H, text.data(), static_cast<DWORD>(text.size()), &n, nullptr)) {
    return {};
  }
  // Keeps only what was really read, in case the file shrank after its size was taken. The text
  // can begin in the middle of a line or of a multi-byte character.
  text.resize(n);
  return text;
}

}  // namespace install

namespace install {

std::string besideThis(std::string_view name) {
  std::wstring self(MAX_PATH, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (n == 0 || n >= self.size()) return {};
  self.resize(n);
  return narrow(self.substr(0, self.rfind(L'\\') + 1)) + std::string(name);
}

Result<void> open(const std::string& path, const std::string& arguments) {
  const std::wstring program = widen(path);
  const std::wstring args = widen(arguments);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = args.empty() ? nullptr : args.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return winError("open " + path, ::GetLastError());
  return {};
}

Result<void> openBeside(std::string_view name, const std::string& arguments) {
  const std::string program = besideThis(name);
  if (program.empty()) return winError("find this program", ::GetLastError());
  return open(program, arguments);
}

namespace {

bool sessionHasUser(DWORD id) {
  wchar_t* user = nullptr;
  DWORD bytes = 0;
  if (!::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, id, WTSUserName, &user, &bytes)) {
    return false;
  }
  const bool has = user != nullptr && user[0] != L'\0';
  ::WTSFreeMemory(user);
  return has;
}

}  // namespace

SessionFacts consoleSession() {
  const DWORD id = ::WTSGetActiveConsoleSessionId();
  if (id == 0xFFFFFFFF) return {};
  return {id, SessionState::Active, sessionHasUser(id)};
}

Result<std::vector<SessionFacts>> listSessions() {
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  if (!::WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
    return winError("list the sessions", ::GetLastError());
  }
  std::vector<SessionFacts> out;
  for (DWORD i = 0; i < count; ++i) {
    SessionFacts facts;
    facts.Id = sessions[i].SessionId;
    switch (sessions[i].State) {
      case WTSActive: facts.State = SessionState::Active; break;
      case WTSConnected: facts.State = SessionState::Connected; break;
      case WTSDisconnected: facts.State = SessionState::Disconnected; break;
      default: facts.State = SessionState::Other; break;
    }
    facts.HasUser = sessionHasUser(facts.Id);
    out.push_back(facts);
  }
  ::WTSFreeMemory(sessions);
  return out;
}

Result<void> startInSession(std::uint32_t id, std::string_view name) {
  const std::string program = besideThis(name);
  if (program.empty()) return winError("find this program", ::GetLastError());
  const std::string what = "start " + program + " in session " + std::to_string(id);
  HANDLE user = nullptr;
  if (!::WTSQueryUserToken(id, &user)) return winError(what, ::GetLastError());
  // An administrator's session holds the limited token, and the full one
  // linked to it: the icon gets the limited one, as Explorer does.
  HANDLE token = user;
  TOKEN_ELEVATION_TYPE type{};
  DWORD size = 0;
  if (::GetTokenInformation(user, TokenElevationType, &type, sizeof type, &size) &&
      type == TokenElevationTypeFull) {
    TOKEN_LINKED_TOKEN linked{};
    if (::GetTokenInformation(user, TokenLinkedToken, &linked, sizeof linked, &size)) {
      token = linked.LinkedToken;
    }
  }
  HANDLE primary = nullptr;
  void* environment = nullptr;
  std::wstring line = L"\"" + widen(program) + L"\"";
  const std::wstring folder = widen(program.substr(0, program.find_last_of("\\/") + 1));
  wchar_t desktop[] = L"winsta0\\default";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.lpDesktop = desktop;
  PROCESS_INFORMATION pi{};
  const bool started =
      ::DuplicateTokenEx(token, TOKEN_ALL_ACCESS, nullptr, SecurityIdentification, TokenPrimary,
                         &primary) &&
      // The user's own environment, not SYSTEM's.
      ::CreateEnvironmentBlock(&environment, primary, FALSE) &&
      ::CreateProcessAsUserW(primary, nullptr, line.data(), nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT, environment, folder.c_str(), &si, &pi);
  const DWORD error = ::GetLastError();
  if (environment != nullptr) ::DestroyEnvironmentBlock(environment);
  for (const HANDLE h : {primary, token == user ? nullptr : token, user}) {
    if (h != nullptr) ::CloseHandle(h);
  }
  if (!started) return winError(what, error);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return {};
}

bool productInstalled() {
  DWORD value = 0, size = sizeof value;
  const LONG rc = ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tidewell_Net_AutoLogin", L"Installed",
                                 RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value, &size);
  // Only a clear "not there" counts: a read that fails otherwise says nothing.
  return rc != ERROR_FILE_NOT_FOUND;
}

}  // namespace install
