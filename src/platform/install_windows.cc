#include "platform/install.h"

#include <algorithm>
#include <vector>

#include <windows.h>
#include <tlhelp32.h>

#include "platform/windows_util.h"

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

Result<void> enterDataFolder(const std::string& serviceSID, const std::string& installerSID) {
  std::vector<std::wstring> sids{widen(serviceSID)};
  if (!installerSID.empty()) sids.push_back(widen(installerSID));
  return ::enterDataFolder(privateSDDL(sids, true), true);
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
        ::CompareStringOrdinal(image.c_str(), static_cast<int>(size), daemon.c_str(),
                               static_cast<int>(daemon.size()), TRUE) == CSTR_EQUAL) {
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

}  // namespace install
