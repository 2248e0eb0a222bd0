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
#endif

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
