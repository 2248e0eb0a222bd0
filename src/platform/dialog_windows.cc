#include "platform/dialog.h"

#include <algorithm>
#include <vector>

#include <windows.h>
#include <commctrl.h>

#include "platform/windows_util.h"

namespace {

constexpr UINT_PTR kTickTimer = 1;

class Win32Dialog final : public gui::Dialog {
 public:
  explicit Win32Dialog(HWND h) : h_(h) {}

  std::string text(int id) const override {
    const HWND control = ::GetDlgItem(h_, id);
    const int n = ::GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    ::GetWindowTextW(control, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(n));
    return narrow(text);
  }

  void setText(int id, std::string_view text) override {
    if (this->text(id) == text) return;
    const HWND control = ::GetDlgItem(h_, id);
    ::SetWindowTextW(control, widen(text).c_str());
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
    ::NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
  }

  void setLines(int id, std::string_view text) override {
    if (this->text(id) == text) return;
    const HWND box = ::GetDlgItem(h_, id);
    const bool fresh = ::GetWindowTextLengthW(box) == 0;
    const bool atEnd = fresh || showsEnd(box);
    const LRESULT first = ::SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
    ::SetWindowTextW(box, widen(text).c_str());
    if (atEnd) {
      // The caret to the end, then scrolled to it (a start of -1 would only
      // drop the selection, leaving the oldest lines in view).
      const WPARAM end = static_cast<WPARAM>(::GetWindowTextLengthW(box));
      ::SendMessageW(box, EM_SETSEL, end, static_cast<LPARAM>(end));
      ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
    } else {
      ::SendMessageW(box, EM_LINESCROLL, 0,
                     first - ::SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0));
    }
  }

  bool checked(int id) const override { return ::IsDlgButtonChecked(h_, id) == BST_CHECKED; }

  void check(int id, bool on) override {
    ::SendDlgItemMessageW(h_, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }

  void enable(int id, bool on) override { ::EnableWindow(::GetDlgItem(h_, id), on ? TRUE : FALSE); }

  void addChoice(int id, std::string_view text) override {
    ::SendDlgItemMessageW(h_, id, CB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(widen(text).c_str()));
  }

  void showPassword(int id, bool shown) override {
    const HWND field = ::GetDlgItem(h_, id);
    ::SendMessageW(field, EM_SETPASSWORDCHAR, shown ? 0 : 0x25CF, 0);
    ::InvalidateRect(field, nullptr, TRUE);
  }

  void warn() override { ::MessageBeep(MB_ICONWARNING); }
  void paintNow() override { ::UpdateWindow(h_); }

  void close(int status) override {
    ::KillTimer(h_, kTickTimer);
    ::EndDialog(h_, status);
  }

 private:
  static bool showsEnd(HWND box) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!::GetScrollInfo(box, SB_VERT, &info)) return true;  // nothing to scroll
    return info.nPos + static_cast<int>(info.nPage) > info.nMax;
  }

  HWND h_;
};

struct Running {
  gui::DialogHandlers* Handlers;
  Win32Dialog* View;
};

RECT rectIn(HWND dialog, HWND child) {
  RECT r{};
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Where the dialog is taller than the work area of its screen (a laptop at
// 175 %), the flexible control gives up the difference, down to its
// minimum; what stands below it moves up, and what holds it (its group
// box) gets shorter.
void fitToWorkArea(HWND dialog, int flexibleId, int minHeightUnits) {
  const HWND flexible = ::GetDlgItem(dialog, flexibleId);
  if (flexible == nullptr) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetMonitorInfoW(::MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  RECT window{};
  ::GetWindowRect(dialog, &window);
  const int over = (window.bottom - window.top) - (monitor.rcWork.bottom - monitor.rcWork.top);
  if (over <= 0) return;
  RECT minimum{0, 0, 0, minHeightUnits};
  ::MapDialogRect(dialog, &minimum);
  const RECT flex = rectIn(dialog, flexible);
  const int cut = std::min<int>(over, std::max<LONG>(0, (flex.bottom - flex.top) - minimum.bottom));
  if (cut <= 0) return;
  std::vector<HWND> children;
  for (HWND c = ::GetWindow(dialog, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
    children.push_back(c);
  }
  for (const HWND c : children) {
    const RECT r = rectIn(dialog, c);
    if (c == flexible || (r.top <= flex.top && r.bottom >= flex.bottom)) {
      ::SetWindowPos(c, nullptr, 0, 0, r.right - r.left, r.bottom - r.top - cut,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (r.top >= flex.bottom) {
      ::SetWindowPos(c, nullptr, r.left, r.top - cut, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  const int height = window.bottom - window.top - cut;
  const int top = std::max<LONG>(monitor.rcWork.top,
                                 std::min<LONG>(window.top, monitor.rcWork.bottom - height));
  ::SetWindowPos(dialog, nullptr, window.left, top, window.right - window.left, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* running = reinterpret_cast<Running*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      running = reinterpret_cast<Running*>(lParam);
      ::SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(running));
      running->View = new Win32Dialog(dialog);
      if (running->Handlers->Flexible != 0) {
        fitToWorkArea(dialog, running->Handlers->Flexible, running->Handlers->FlexibleMinHeight);
      }
      if (running->Handlers->Opened) running->Handlers->Opened(*running->View);
      if (running->Handlers->Tick) ::SetTimer(dialog, kTickTimer, running->Handlers->TickMs, nullptr);
      return TRUE;  // the first field gets the focus
    }
    case WM_TIMER:
      if (wParam == kTickTimer && running != nullptr && running->Handlers->Tick) {
        running->Handlers->Tick(*running->View);
      }
      return TRUE;
    case WM_COMMAND:
      if (running == nullptr || !running->Handlers->Command) return FALSE;
      running->Handlers->Command(*running->View, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

namespace gui {

int runDialog(int resource, DialogHandlers& handlers) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  Running running{&handlers, nullptr};
  const INT_PTR status = ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource),
                                           nullptr, dialogProc, reinterpret_cast<LPARAM>(&running));
  delete running.View;
  return static_cast<int>(status);
}

bool focusOpenDialog(std::string_view instance, std::string_view title) {
  const std::wstring name = L"Local\\" + widen(instance);
  // Held until the process ends.
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr || ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  ::CloseHandle(mutex);
  // The other may still be making its window: a moment for it.
  for (int i = 0; i < 50; ++i) {
    if (const HWND open = ::FindWindowW(L"#32770", widen(title).c_str()); open != nullptr) {
      if (::IsIconic(open)) ::ShowWindow(open, SW_RESTORE);
      ::SetForegroundWindow(open);
      return true;
    }
    ::Sleep(100);
  }
  return true;
}

}  // namespace gui
