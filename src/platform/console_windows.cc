#include "platform/console.h"

#include <atomic>
#include <string>

#include <windows.h>

#include "platform/windows_util.h"

namespace {

std::atomic<console::Sink> gSink{nullptr};

// A console shows UTF-16 whatever its code page; a file or a pipe gets the
// UTF-8 bytes as they are, with no line-end translation.
void writeAll(DWORD which, std::string_view text) {
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode;
  if (::GetConsoleMode(h, &mode)) {
    const std::wstring wide = widen(text);
    std::wstring_view left = wide;
    while (!left.empty()) {
      DWORD n = 0;
      if (!::WriteConsoleW(h, left.data(), static_cast<DWORD>(left.size()), &n, nullptr) ||
          n == 0) {
        return;
      }
      left.remove_prefix(n);
    }
    return;
  }
  while (!text.empty()) {
    DWORD n = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0)
      return;
    text.remove_prefix(n);
  }
}

}  // namespace

namespace console {

void emit(std::string_view text, bool outside) {
  if (const Sink sink = gSink.load()) return sink(text, outside);
  writeAll(STD_OUTPUT_HANDLE, text);
}

void err(std::string_view text) {
  if (const Sink sink = gSink.load()) return sink(text, false);
  writeAll(STD_ERROR_HANDLE, text);
}

void redirect(Sink sink) { gSink.store(sink); }

void writeOut(std::string_view text) { writeAll(STD_OUTPUT_HANDLE, text); }

}  // namespace console
