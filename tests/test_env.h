#pragma once

#include <cstdlib>

// Setting environment variables in tests, on either system.
inline void setTestEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

inline void unsetTestEnv(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

#include <string>

// True for the Windows build running under Wine, whose WinHTTP differs from
// Windows' in places the tests name.
inline bool runningUnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// True when anyone but the file's owner, SYSTEM and Administrators is let in:
// group or other permission bits on POSIX; on Windows an entry for Everyone,
// Users or Authenticated Users.
inline bool othersMayOpen(const std::string& path) {
#ifdef _WIN32
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return true;
  }
  bool open = dacl == nullptr;  // no list at all lets everyone in
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    for (const WELL_KNOWN_SID_TYPE type :
         {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid}) {
      BYTE known[SECURITY_MAX_SID_SIZE];
      DWORD size = sizeof known;
      if (::CreateWellKnownSid(type, nullptr, known, &size) && ::EqualSid(sid, known)) open = true;
    }
  }
  ::LocalFree(sd);
  return open;
#else
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 || (st.st_mode & 077) != 0;
#endif
}

#include <filesystem>
#include <fstream>
#include <sstream>

// A folder of its own under the temporary folder, empty at the start and
// removed with it.
struct ScratchFolder {
  explicit ScratchFolder(const char* name)
      : Path(std::filesystem::temp_directory_path() / name) {
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~ScratchFolder() { std::filesystem::remove_all(Path); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::filesystem::path Path;
};

// A file's bytes, "" where it cannot be read.
inline std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
