#pragma once

// Shared by the Windows facilities only.

#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

#include "util/error.h"

// UTF-16 from UTF-8; invalid bytes become U+FFFD.
std::wstring widen(std::string_view text);

// UTF-8 from UTF-16; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

// The message for an error code, without its trailing line break: from
// `module`'s message table where given (WinHTTP keeps its own), else from the
// system's; nullopt where there is none.
std::optional<std::string> messageText(DWORD code, HMODULE module = nullptr);

// The system's text for an error code, or a fixed English one naming the
// code where the system has none; never empty.
std::string systemText(DWORD code);

// "<what>: <the system's text for code>", the one form every Windows facility
// words its errors in, e.g. "open config.txt: Access is denied.".
inline std::unexpected<Error> winError(std::string_view what, DWORD code) {
  return fail(std::string(what) + ": " + systemText(code));
}
