#include "platform/settings_window.h"

#include <chrono>
#include <string>

#include <windows.h>
#include <commctrl.h>

#include "config/config_file.h"
#include "platform/clock.h"
#include "platform/install.h"
#include "platform/service.h"
#include "platform/windows_util.h"
#include "setup/form.h"
#include "setup/settings_ids.h"

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 2000;
constexpr wchar_t kLogName[] = L"Tidewell_Net_AutoLogin.log";
constexpr std::size_t kLogTail = 16 * 1024;

std::string textOf(HWND dialog, int id) {
  const HWND control = ::GetDlgItem(dialog, id);
  const int n = ::GetWindowTextLengthW(control);
  // The extra unit is for the terminating null, which GetWindowTextW counts in its limit, and the
  // resize drops it again. For "abc", n is 3, the buffer holds 4 and the result 3.
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  ::GetWindowTextW(control, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n));
  return narrow(text);
}

void setText(HWND dialog, int id, std::string_view text) {
  // Unchanged text is not set again: an edit box would lose its place.
  if (textOf(dialog, id) == text) return;
  ::SetDlgItemTextW(dialog, id, widen(text).c_str());
}

bool checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// A snapshot of the controls as typed, not checked in any way; checkForm does that when saving.
// Disabled router fields are read too.
SettingsForm formOf(HWND dialog) {
  SettingsForm f;
  f.User = textOf(dialog, IDC_USER);
  f.Password = textOf(dialog, IDC_PASSWORD);
  f.Carrier = textOf(dialog, IDC_CARRIER);
  f.StudentMode = checked(dialog, IDC_STUDENT);
  f.RouterMode = checked(dialog, IDC_ROUTER);
  f.RouterIP = textOf(dialog, IDC_IP);
  f.RouterMAC = textOf(dialog, IDC_MAC);
  return f;
}

// Disabling leaves the text in place, so switching to local mode and back loses nothing typed.
void showRouterFields(HWND dialog) {
  const BOOL on = routerFieldsEnabled(formOf(dialog)) ? TRUE : FALSE;
  for (const int id : {IDC_IP_LABEL, IDC_IP, IDC_MAC_LABEL, IDC_MAC}) {
    ::EnableWindow(::GetDlgItem(dialog, id), on);
  }
}

// config.txt as it stands, "" where there is none yet.
std::string configText() {
  Result<std::string> text = readConfigText();
  return text ? *text : std::string();
}

void fill(HWND dialog, const SettingsForm& f) {
  setText(dialog, IDC_USER, f.User);
  setText(dialog, IDC_PASSWORD, f.Password);
  setText(dialog, IDC_CARRIER, f.Carrier);
  ::CheckDlgButton(dialog, IDC_STUDENT, f.StudentMode ? BST_CHECKED : BST_UNCHECKED);
  ::CheckRadioButton(dialog, IDC_LOCAL, IDC_ROUTER, f.RouterMode ? IDC_ROUTER : IDC_LOCAL);
  setText(dialog, IDC_IP, f.RouterIP);
  setText(dialog, IDC_MAC, f.RouterMAC);
  // Must follow the radio buttons, because it reads the mode back from them.
  showRouterFields(dialog);
}

// The Win32 service states start at 1 (SERVICE_STOPPED), so 0 is free to mean that no service
// exists. The paused states and any other code become Unknown.
ServiceState stateOf(int code) {
  switch (code) {
    case 0: return ServiceState::NotInstalled;
    case SERVICE_STOPPED: return ServiceState::Stopped;
    case SERVICE_START_PENDING: return ServiceState::Starting;
    case SERVICE_RUNNING: return ServiceState::Running;
    case SERVICE_STOP_PENDING: return ServiceState::Stopping;
    default: return ServiceState::Unknown;
  }
}

void refresh(HWND dialog) {
  const std::string text = configText();
  const SettingsForm saved = formFromConfigText(text);
  const Result<Config> checked = parseConfigText(text);
  const StatusView view = statusView(
      stateOf(install::serviceStateCode(service::kName)), install::fileTail(kLogName, kLogTail),
      sysclock::localStamp(),
      {textOf(dialog, IDC_USER), textOf(dialog, IDC_PASSWORD), saved.User, saved.Password},
      checked ? std::string() : checked.error().Message);
  setText(dialog, IDC_STATE, view.State);
  setText(dialog, IDC_ACTIVITY, view.Activity);
  if (textOf(dialog, IDC_LOG) != view.Log) {
    setText(dialog, IDC_LOG, view.Log);
    // The newest lines in view: the caret to the end, then scrolled to it
    // (a start of -1 would only drop the selection, leaving the oldest).
    const HWND log = ::GetDlgItem(dialog, IDC_LOG);
    const WPARAM end = static_cast<WPARAM>(::GetWindowTextLengthW(log));
    ::SendMessageW(log, EM_SETSEL, end, static_cast<LPARAM>(end));
    ::SendMessageW(log, EM_SCROLLCARET, 0, 0);
  }
}

void save(HWND dialog) {
  using namespace std::chrono_literals;
  const SettingsForm form = formOf(dialog);
  // Read once, so that the check and the text written below start from the same content.
  const std::string existing = configText();
  // The daemon's own rules and texts; nothing is written or restarted
  // unless they pass.
  if (const Result<Config> checked = checkForm(form, existing); !checked) {
    setText(dialog, IDC_MESSAGE, "没有保存：" + checked.error().Message);
    ::MessageBeep(MB_ICONWARNING);
    return;
  }
  if (Result<void> written = install::replaceConfig(configTextForForm(form, existing)); !written) {
    setText(dialog, IDC_MESSAGE, "没有保存：" + written.error().Message);
    return;
  }
  // Shown before the restart, which runs on this thread with a limit of 10 s and holds up the
  // window's messages meanwhile.
  setText(dialog, IDC_MESSAGE, "已保存，正在重新启动服务……");
  ::UpdateWindow(dialog);
  // A failed restart does not undo the write: the new config.txt stays, and the message says so.
  if (Result<void> restarted = install::restartService(service::kName, 10s); !restarted) {
    setText(dialog, IDC_MESSAGE, "已保存 config.txt，但服务没有重新启动：" + restarted.error().Message);
  } else {
    setText(dialog, IDC_MESSAGE, "已保存，服务已重新启动；上面是它刚刚做的事。");
  }
  refresh(dialog);
}

void openLog() {
  // Both paths are quoted because folder names may hold spaces. The string is not const, since
  // CreateProcessW may write into the command line it is given.
  std::wstring line = L"\"" + widen(install::systemProgram("notepad.exe")) + L"\" \"" +
                      widen(install::workingFolder()) + L"\\" + kLogName + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Closing the two handles does not end the program started; it only gives up this process's hold
  // on it.
  if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
}

// TRUE marks a message as handled; FALSE leaves it to the dialog manager.
INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      const HWND carrier = ::GetDlgItem(dialog, IDC_CARRIER);
      // The temporary string from widen lives until SendMessageW returns, which is after the
      // control has processed the message.
      for (const CarrierChoice& c : kCarriers) {
        ::SendMessageW(carrier, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(c.Label).c_str()));
      }
      fill(dialog, formFromConfigText(configText()));
      refresh(dialog);
      ::SetTimer(dialog, kRefreshTimer, kRefreshMs, nullptr);
      return TRUE;  // the first field gets the focus
    }
    case WM_TIMER:
      if (wParam == kRefreshTimer) refresh(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          save(dialog);
          return TRUE;
        // Escape and the window's close button arrive here too. Edits not yet saved are dropped.
        case IDCANCEL:
          ::KillTimer(dialog, kRefreshTimer);
          ::EndDialog(dialog, 0);
          return TRUE;
        case IDC_OPEN_LOG:
          openLog();
          return TRUE;
        case IDC_SHOW_PASSWORD: {
          // Character 0 makes the box show its text, any other masks it. The box does not repaint
          // itself on this change, hence the InvalidateRect.
          const HWND password = ::GetDlgItem(dialog, IDC_PASSWORD);
          ::SendMessageW(password, EM_SETPASSWORDCHAR, checked(dialog, IDC_SHOW_PASSWORD) ? 0 : 0x25CF,
                         0);
          ::InvalidateRect(password, nullptr, TRUE);
          return TRUE;
        }
        case IDC_LOCAL:
        case IDC_ROUTER:
          showRouterFields(dialog);
          return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

namespace gui {

int runSettingsWindow() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  // Blocks, running its own message loop, until EndDialog. The result is the 0 passed there, or -1
  // if the dialog could not be created.
  return static_cast<int>(::DialogBoxParamW(::GetModuleHandleW(nullptr),
                                            MAKEINTRESOURCEW(IDD_SETTINGS), nullptr, dialogProc, 0));
}

}  // namespace gui
