/*
 * Converts between UTF-8 and UTF-16, words system errors, and builds the SID text, access lists
 * and folder path that Windows code needs. Functions returning a Result word their failures with
 * winError, which gets its text through systemText and messageText. The text from currentUserSID
 * fits privateSDDL, whose result fits securityFromSDDL. Memory that Windows allocates is freed
 * before return, except the descriptor, which SecurityDescriptor takes over.
 */
#include "platform/windows_util.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

std::wstring widen(std::string_view text) {
  // A length of 0 is an error to MultiByteToWideChar, so empty text returns early. Otherwise the
  // first call only measures and the second converts; with an explicit length, no terminating null
  // is counted.
  if (text.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::optional<std::string> messageText(DWORD code, HMODULE module) {
  wchar_t* buffer = nullptr;
  // No arguments are passed for placeholders such as %1, so IGNORE_INSERTS leaves them as they
  // are.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  // With ALLOCATE_BUFFER the function stores a pointer to its own buffer, so it is given the
  // address of `buffer`, cast to the declared type.
  const DWORD n = ::FormatMessageW(flags, module, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0,
                                   nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, n));
  if (buffer != nullptr) ::LocalFree(buffer);
  // "Access is denied.\r\n" becomes "Access is denied."; a message of nothing but such characters
  // counts as none.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::string systemText(DWORD code) {
  return messageText(code).value_or("system error " + std::to_string(code));
}

Result<std::wstring> currentUserSID() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return winError("open the process token", ::GetLastError());
  }
  // This first call is expected to fail; it only reports the size needed, as the SID's length
  // varies.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const BOOL ok = ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  // Saved before CloseHandle, which may overwrite the last error.
  const DWORD error = ::GetLastError();
  ::CloseHandle(token);
  if (!ok) return winError("read the process user", error);
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return winError("read the process user", ::GetLastError());
  }
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

std::wstring privateSDDL(const std::wstring& sid) {
  // P stops inheritance, and each A entry allows full access (FA): SY is SYSTEM, BA
  // Administrators. `sid` is not checked here.
  return L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + sid + L")";
}

Result<SecurityDescriptor> securityFromSDDL(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr)) {
    return winError("make an access list", ::GetLastError());
  }
  // The descriptor was allocated for LocalFree, which is what the owner's destructor calls.
  return SecurityDescriptor(sd);
}

Result<std::wstring> dataFolderPath() {
  wchar_t* base = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &base);
  // The pointer is to be freed on failure too; null is accepted.
  if (FAILED(hr)) {
    ::CoTaskMemFree(base);
    return winError("find the ProgramData folder", static_cast<DWORD>(hr));
  }
  std::wstring path = std::wstring(base) + L"\\Tidewell_Net_AutoLogin";
  ::CoTaskMemFree(base);
  return path;
}
