// tidewell_gui_driver COMMAND ...: what the tests do to the settings window
// under Wine, by window messages (reliable where synthetic input is not):
//   wait SECONDS            until the window is there (status 2 if not)
//   set ID TEXT | get ID    a control's text (UTF-8)
//   check ID 0|1            a check box or radio button, as a click would
//   click ID                a button, as a click would
//   enabled ID              1 or 0
//   password-char           the password field's mask character, 0 if none
//   shows-end ID            1 if a multi-line edit box shows its last line
//   focus                   the ID of the control that has the keyboard focus
//   layout                  every control: ID, class, visible, rectangle in the
//                           window's client area, and how large its text is
//                           drawn in its font; then the window's DPI
//   hold PATH SECONDS       keeps PATH open without letting anyone delete it
//   edit-as SECONDS SRC|- PATH
//                           an editor that takes SECONDS, then saves SRC's bytes
//                           into PATH (- saves nothing)
//   tray-wait SECONDS       until the tray icon's window is there (status 2 if not)
//   tray-command ID         the tray icon's menu item ID, as if chosen
//   taskbar-created         what Explorer broadcasts when it starts again
//   remove-icon             takes the tray's icon out of the notification
//                           area, as a taskbar made anew has none of it
// Exit status 0, or 2 with the reason on stderr (any other status is not the
// driver's: Wine did not start it).
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>
#include <shellapi.h>

#include "platform/windows_util.h"

namespace {

const wchar_t kTitle[] = L"Tidewell_Net_AutoLogin 设置";

void out(const std::string& text) {
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &n,
              nullptr);
}

int failWith(const std::string& why) {
  const std::string text = "tidewell_gui_driver: " + why + "\n";
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &n,
              nullptr);
  return 2;
}

HWND window() { return ::FindWindowW(L"#32770", kTitle); }

std::string textOf(HWND h) {
  const int n = static_cast<int>(::SendMessageW(h, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  ::SendMessageW(h, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  return narrow(text);
}

std::string jsonString(const std::string& s) {
  std::string o = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      o += buffer;
    } else {
      o += c;
    }
  }
  return o + "\"";
}

struct Layout {
  HWND Dialog;
  std::string Lines;
};

BOOL CALLBACK describe(HWND child, LPARAM data) {
  auto* layout = reinterpret_cast<Layout*>(data);
  const HWND dialog = layout->Dialog;
  if (::GetParent(child) != dialog) return TRUE;  // a combo box's own edit, say
  std::string* lines = &layout->Lines;
  wchar_t cls[64] = {};
  ::GetClassNameW(child, cls, 64);
  RECT r;
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // What its text needs, drawn in its own font, on one line or wrapped at
  // its width for a multi-line static.
  const std::wstring text = widen(textOf(child));
  const HDC dc = ::GetDC(child);
  const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)));
  RECT need{0, 0, r.right - r.left, 0};
  std::wstring shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') shown += text[i];  // an access key's marker is not drawn
  }
  ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &need,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  RECT line{0, 0, 0, 0};
  ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &line,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(child, dc);
  char buffer[512];
  std::snprintf(buffer, sizeof buffer,
                "{\"id\": %d, \"class\": %s, \"visible\": %d, \"style\": %ld, \"x\": %ld, \"y\": %ld, "
                "\"w\": %ld, \"h\": %ld, \"line_w\": %ld, \"line_h\": %ld, \"wrapped_h\": %ld, "
                "\"text\": ",
                ::GetDlgCtrlID(child), jsonString(narrow(cls)).c_str(),
                ::IsWindowVisible(child) ? 1 : 0, static_cast<long>(::GetWindowLongW(child, GWL_STYLE)),
                r.left, r.top, r.right - r.left, r.bottom - r.top, line.right, line.bottom,
                need.bottom);
  *lines += buffer + jsonString(narrow(text)) + "}\n";
  return TRUE;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(narrow(wide[i]));
  if (args.size() < 2) return failWith("no command");
  const std::string& command = args[1];
  const auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };

  if (command == "hold") {
    const HANDLE h = ::CreateFileW(widen(arg(2)).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failWith("cannot open " + arg(2));
    out("holding\n");
    ::Sleep(static_cast<DWORD>(std::atoi(arg(3).c_str())) * 1000);
    ::CloseHandle(h);
    return 0;
  }
  if (command == "edit-as") {
    ::Sleep(static_cast<DWORD>(std::atoi(arg(2).c_str())) * 1000);
    if (arg(3) != "-" && !::CopyFileW(widen(arg(3)).c_str(), widen(arg(4)).c_str(), FALSE)) {
      return failWith("cannot save " + arg(4));
    }
    return 0;
  }
  // The tray icon's hidden window, in this desktop.
  if (command == "tray-command") {
    const HWND tray = ::FindWindowW(L"Tidewell_Net_AutoLogin_tray", nullptr);
    if (tray == nullptr) return failWith("no tray icon");
    ::PostMessageW(tray, WM_COMMAND, static_cast<WPARAM>(std::atoi(arg(2).c_str())), 0);
    return 0;
  }
  if (command == "tray-wait") {
    const DWORD deadline = ::GetTickCount() + static_cast<DWORD>(std::atoi(arg(2).c_str())) * 1000;
    while (::FindWindowW(L"Tidewell_Net_AutoLogin_tray", nullptr) == nullptr) {
      if (static_cast<LONG>(::GetTickCount() - deadline) > 0) return failWith("no tray icon");
      ::Sleep(50);
    }
    return 0;
  }
  if (command == "taskbar-created") {
    // Sent, not posted: the driver ends once every window has handled it.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0,
                          SMTO_ABORTIFHUNG, 10000, &ignored);
    return 0;
  }
  if (command == "remove-icon") {
    const HWND tray = ::FindWindowW(L"Tidewell_Net_AutoLogin_tray", nullptr);
    if (tray == nullptr) return failWith("no tray icon");
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray;
    data.uID = 1;
    if (!::Shell_NotifyIconW(NIM_DELETE, &data)) return failWith("the icon was not there");
    return 0;
  }
  if (command == "wait") {
    const DWORD deadline = ::GetTickCount() + static_cast<DWORD>(std::atoi(arg(2).c_str())) * 1000;
    while (window() == nullptr || !::IsWindowVisible(window())) {
      if (static_cast<LONG>(::GetTickCount() - deadline) > 0) return failWith("no window");
      ::Sleep(50);
    }
    return 0;
  }
  const HWND dialog = window();
  if (dialog == nullptr) return failWith("no window");
  const int id = std::atoi(arg(2).c_str());
  const HWND control = ::GetDlgItem(dialog, id);
  if (command == "set") {
    ::SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widen(arg(3)).c_str()));
  } else if (command == "get") {
    out(textOf(control));
  } else if (command == "check") {
    ::SendMessageW(control, BM_SETCHECK, arg(3) == "1" ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
  } else if (command == "click") {
    ::SendMessageW(control, BM_CLICK, 0, 0);
  } else if (command == "enabled") {
    out(::IsWindowEnabled(control) ? "1" : "0");
  } else if (command == "password-char") {
    out(std::to_string(::SendMessageW(::GetDlgItem(dialog, 1004), EM_GETPASSWORDCHAR, 0, 0)));
  } else if (command == "shows-end") {
    const LRESULT last = ::SendMessageW(control, EM_GETLINECOUNT, 0, 0) - 1;
    const LRESULT start = ::SendMessageW(control, EM_LINEINDEX, static_cast<WPARAM>(last), 0);
    const LRESULT at = ::SendMessageW(control, EM_POSFROMCHAR, static_cast<WPARAM>(start), 0);
    RECT view{};
    ::SendMessageW(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&view));
    const int y = static_cast<short>(HIWORD(at));
    out(y >= view.top && y < view.bottom ? "1" : "0");
  } else if (command == "focus") {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info)) {
      return failWith("no focus");
    }
    HWND focus = info.hwndFocus;
    // A combo box's edit is the combo box's.
    if (focus != nullptr && ::GetParent(focus) != dialog) focus = ::GetParent(focus);
    out(std::to_string(focus != nullptr ? ::GetDlgCtrlID(focus) : 0));
  } else if (command == "layout") {
    Layout layout{dialog, {}};
    ::EnumChildWindows(dialog, describe, reinterpret_cast<LPARAM>(&layout));
    std::string& lines = layout.Lines;
    RECT client, outer;
    ::GetClientRect(dialog, &client);
    ::GetWindowRect(dialog, &outer);
    lines += "{\"dpi\": " + std::to_string(::GetDpiForWindow(dialog)) +
             ", \"client_w\": " + std::to_string(client.right) +
             ", \"client_h\": " + std::to_string(client.bottom) +
             ", \"window_top\": " + std::to_string(outer.top) +
             ", \"window_h\": " + std::to_string(outer.bottom - outer.top) + "}\n";
    out(lines);
  } else {
    return failWith("unknown command " + command);
  }
  return 0;
}
