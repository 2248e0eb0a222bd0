#include "platform/status_store.h"

#include <windows.h>

#include "platform/service.h"
#include "platform/windows_util.h"
#include "util/service_rules.h"

namespace {

constexpr wchar_t kKey[] = L"SOFTWARE\\Tidewell_Net_AutoLogin\\Status";
constexpr wchar_t kValue[] = L"Status";
// Far above what the status holds (its texts are bounded): a reader takes
// no more than this from a value someone else set.
constexpr DWORD kMaxBytes = 64 * 1024;

class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_ != nullptr) ::RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

}  // namespace

namespace status_store {

Result<void> prepare() {
  Result<SecurityDescriptor> sd =
      securityFromSDDL(widen(statusKeySDDL(serviceSID(service::kName))));
  if (!sd) return std::unexpected(sd.error());
  SECURITY_ATTRIBUTES sa{sizeof sa, sd->get(), FALSE};
  Key key;
  DWORD created = 0;
  LONG rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, &sa, key.out(), &created);
  if (rc != ERROR_SUCCESS) return winError("create the status key", static_cast<DWORD>(rc));
  // A key that was there (an earlier install, or made by someone else)
  // gets the list all the same.
  if (created != REG_CREATED_NEW_KEY) {
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    ::GetSecurityDescriptorDacl(sd->get(), &present, &dacl, &defaulted);
    SECURITY_DESCRIPTOR fresh;
    ::InitializeSecurityDescriptor(&fresh, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&fresh, TRUE, dacl, FALSE);
    ::SetSecurityDescriptorControl(&fresh, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    rc = ::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &fresh);
    if (rc != ERROR_SUCCESS) {
      return winError("set the access list of the status key", static_cast<DWORD>(rc));
    }
  }
  return {};
}

Result<void> publish(std::string_view text) {
  const std::wstring wide = widen(text);
  Key key;
  LONG rc = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.out());
  if (rc != ERROR_SUCCESS) return winError("open the status key", static_cast<DWORD>(rc));
  rc = ::RegSetValueExW(key.get(), kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                        static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) return winError("set the status", static_cast<DWORD>(rc));
  return {};
}

void clear() {
  Key key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.out()) ==
      ERROR_SUCCESS) {
    ::RegDeleteValueW(key.get(), kValue);
  }
}

std::optional<std::string> read() {
  std::wstring text(kMaxBytes / sizeof(wchar_t), L'\0');
  DWORD bytes = kMaxBytes;
  const LONG rc =
      ::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     nullptr, text.data(), &bytes);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return narrow(text);
}

}  // namespace status_store
