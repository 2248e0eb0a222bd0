#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows_util.h"

namespace proc {

void prepare() {}

std::vector<std::string> arguments(int argc, char** argv) {
  // The narrow argv turns characters outside the code page into "?".
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

// Windows keeps no argument memory that other users' tools read from us.
void hideArgument(std::size_t, std::size_t) {}

void beforeExit() {
  // Only our own visible window: a console that no other process (a shell)
  // shares, with all three streams on it.
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return;
  // A task or a service gets a console nobody sees: never wait there.
  const HWND window = ::GetConsoleWindow();
  if (window == nullptr || !::IsWindowVisible(window)) return;
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session) || session == 0) return;
  DWORD mode;
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (!::GetConsoleMode(::GetStdHandle(which), &mode)) return;
  }
  const std::wstring prompt = widen("按回车键关闭窗口……\n");
  DWORD n = 0;
  ::WriteConsoleW(::GetStdHandle(STD_ERROR_HANDLE), prompt.data(),
                  static_cast<DWORD>(prompt.size()), &n, nullptr);
  wchar_t line[256];
  ::ReadConsoleW(::GetStdHandle(STD_INPUT_HANDLE), line, 256, &n, nullptr);
}

std::optional<std::string> environment(std::string_view name) {
  const std::wstring wname = widen(name);
  const DWORD size = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), size);
  value.resize(n);
  return narrow(value);
}

}  // namespace proc
