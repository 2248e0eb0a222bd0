#include "platform/windows_util.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

std::wstring widen(std::string_view text) {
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
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD n = ::FormatMessageW(flags, module, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0,
                                   nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, n));
  if (buffer != nullptr) ::LocalFree(buffer);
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
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const BOOL ok = ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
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

std::wstring privateSDDL(const std::vector<std::wstring>& sids, bool inheritable) {
  const std::wstring flags = inheritable ? L"OICI" : L"";
  std::wstring sddl = L"D:P";
  for (const std::wstring& who : {std::wstring(L"SY"), std::wstring(L"BA")}) {
    sddl += L"(A;" + flags + L";FA;;;" + who + L")";
  }
  for (const std::wstring& sid : sids) sddl += L"(A;" + flags + L";FA;;;" + sid + L")";
  return sddl;
}

Result<SecurityDescriptor> securityFromSDDL(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr)) {
    return winError("make an access list", ::GetLastError());
  }
  return SecurityDescriptor(sd);
}

Result<void> makeFolderWithList(const std::wstring& path, const std::wstring& sddl) {
  Result<SecurityDescriptor> sd = securityFromSDDL(sddl);
  if (!sd) return std::unexpected(sd.error());
  SECURITY_ATTRIBUTES sa{sizeof sa, sd->get(), FALSE};
  if (::CreateDirectoryW(path.c_str(), &sa)) return {};
  if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    return winError("create " + narrow(path), ::GetLastError());
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(sd->get(), &present, &dacl, &defaulted);
  std::wstring name = path;  // SetNamedSecurityInfoW wants a mutable string
  const DWORD rc = ::SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return winError("set the access list of " + narrow(path), rc);
  return {};
}

Result<std::wstring> dataFolderPath() {
  wchar_t* base = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &base);
  if (FAILED(hr)) {
    ::CoTaskMemFree(base);
    return winError("find the ProgramData folder", static_cast<DWORD>(hr));
  }
  std::wstring path = std::wstring(base) + L"\\Tidewell_Net_AutoLogin";
  ::CoTaskMemFree(base);
  return path;
}

Result<void> enterDataFolder(const std::wstring& sddl, bool resetList) {
  const Result<std::wstring> folder = dataFolderPath();
  if (!folder) return std::unexpected(folder.error());
  if (resetList || ::GetFileAttributesW(folder->c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (Result<void> made = makeFolderWithList(*folder, sddl); !made) return made;
  }
  if (!::SetCurrentDirectoryW(folder->c_str())) {
    return winError("enter " + narrow(*folder), ::GetLastError());
  }
  return {};
}
