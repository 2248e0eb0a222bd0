#pragma once

// Shared by the Windows facilities only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The process user's SID as text, "S-1-5-...".
[[nodiscard]] Result<std::wstring> currentUserSID();

// An access list in SDDL that gives full control to SYSTEM, Administrators
// and `sid`, nothing to anyone else, and takes nothing from the folder above.
std::wstring privateSDDL(const std::wstring& sid);

// A security descriptor made from SDDL, freed with it.
class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(PSECURITY_DESCRIPTOR sd) : sd_(sd) {}
  ~SecurityDescriptor() { ::LocalFree(sd_); }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  SecurityDescriptor(SecurityDescriptor&& other) noexcept : sd_(other.sd_) { other.sd_ = nullptr; }

  PSECURITY_DESCRIPTOR get() const { return sd_; }

 private:
  PSECURITY_DESCRIPTOR sd_;
};
[[nodiscard]] Result<SecurityDescriptor> securityFromSDDL(const std::wstring& sddl);

// The service's data folder: %ProgramData%\Tidewell_Net_AutoLogin.
[[nodiscard]] Result<std::wstring> dataFolderPath();

