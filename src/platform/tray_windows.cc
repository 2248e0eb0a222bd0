#include "platform/tray.h"

#include <optional>

#include <windows.h>
#include <shellapi.h>

#include "platform/windows_util.h"

namespace {

constexpr UINT kCallback = WM_APP + 1;
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kIconId = 1;
constexpr wchar_t kClass[] = L"Tidewell_Net_AutoLogin_tray";

// `text` in at most `units` UTF-16 units, not cutting a pair in two.
std::wstring fitted(std::string_view text, std::size_t units) {
  std::wstring w = widen(text);
  if (w.size() <= units) return w;
  std::size_t cut = units;
  if (cut > 0 && w[cut - 1] >= 0xD800 && w[cut - 1] <= 0xDBFF) --cut;
  return w.substr(0, cut);
}

HICON iconFrom(const std::vector<std::uint32_t>& pixels, int size) {
  if (size <= 0 || pixels.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  header.bV5Height = -size;  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                           DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
  const HBITMAP mask = ::CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  const HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(mask);
  ::DeleteObject(color);
  return icon;
}

class AreaIcon final : public tray::Icon {
 public:
  AreaIcon(HWND window, tray::Handlers& handlers) : window_(window), handlers_(handlers) {}
  ~AreaIcon() override {
    remove();
    if (icon_ != nullptr) ::DestroyIcon(icon_);
  }

  int size() const override { return ::GetSystemMetrics(SM_CXSMICON); }

  bool show(const std::vector<std::uint32_t>& pixels, std::string_view tip) override {
    if (added_ && pixels == pixels_ && tip == tip_) return true;
    if (pixels != pixels_ || icon_ == nullptr) {
      const HICON fresh = iconFrom(pixels, size());
      if (fresh == nullptr) return added_;
      if (icon_ != nullptr) ::DestroyIcon(icon_);
      icon_ = fresh;
      pixels_ = pixels;
    }
    tip_ = std::string(tip);
    return put();
  }

  void notify(std::string_view title, std::string_view text, bool warning) override {
    pending_ = Notice{std::string(title), std::string(text), warning};
    if (added_ || icon_ != nullptr) put();
  }

  void quit() override { ::DestroyWindow(window_); }

  // The taskbar was made anew. Explorer started again: the icon went with
  // the old taskbar. The main display's scale changed, or any program sent
  // the message: the icon is still there. Either way it is put there again.
  void putBack() {
    added_ = false;
    if (icon_ != nullptr) put();
  }

  void remove() {
    if (!added_) return;
    NOTIFYICONDATAW data = base();
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = false;
  }

  void menu() {
    const HMENU popup = ::CreatePopupMenu();
    if (popup == nullptr) return;
    for (std::size_t i = 0; i < handlers_.Menu.size(); ++i) {
      ::AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(handlers_.Menu[i].Id),
                    widen(handlers_.Menu[i].Text).c_str());
    }
    if (!handlers_.Menu.empty()) ::SetMenuDefaultItem(popup, static_cast<UINT>(handlers_.Menu[0].Id), FALSE);
    POINT at{};
    ::GetCursorPos(&at);
    // Toward the middle of the screen from where the icon is (the taskbar
    // may be on any side), so that all of it shows.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    UINT align = TPM_RIGHTBUTTON;
    if (::GetMonitorInfoW(::MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& r = monitor.rcMonitor;
      if (at.y > (r.top + r.bottom) / 2) align |= TPM_BOTTOMALIGN;
      if (at.x > (r.left + r.right) / 2) align |= TPM_RIGHTALIGN;
    }
    // So that the menu goes when the user clicks elsewhere.
    ::SetForegroundWindow(window_);
    ::TrackPopupMenu(popup, align, at.x, at.y, 0, window_, nullptr);
    ::PostMessageW(window_, WM_NULL, 0, 0);
    ::DestroyMenu(popup);
  }

 private:
  NOTIFYICONDATAW base() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconId;
    return data;
  }

  // Whether the notification area holds the icon as it is now.
  bool put() {
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_SHOWTIP;
    data.uCallbackMessage = kCallback;
    data.hIcon = icon_;
    const std::wstring tip = fitted(tip_, std::size(data.szTip) - 1);
    tip.copy(data.szTip, tip.size());
    if (added_ && ::Shell_NotifyIconW(NIM_MODIFY, &data)) return true;
    // Not there (no taskbar yet, or a new one), or there already though we
    // thought it gone (TaskbarCreated with the icon in place): one of the
    // two takes it. Neither: TaskbarCreated comes with a taskbar, and the
    // next show() tries again.
    if (!::Shell_NotifyIconW(NIM_ADD, &data) && !::Shell_NotifyIconW(NIM_MODIFY, &data)) {
      added_ = false;
      return false;
    }
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
    added_ = true;
    if (pending_) deliver();
    return true;
  }

  void deliver() {
    if (!pending_) return;
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_INFO;
    const std::wstring t = fitted(pending_->Title, std::size(data.szInfoTitle) - 1);
    const std::wstring b = fitted(pending_->Text, std::size(data.szInfo) - 1);
    t.copy(data.szInfoTitle, t.size());
    b.copy(data.szInfo, b.size());
    data.dwInfoFlags = (pending_->Warning ? NIIF_WARNING : NIIF_INFO) | NIIF_RESPECT_QUIET_TIME;
    if (::Shell_NotifyIconW(NIM_MODIFY, &data)) pending_.reset();
  }

  struct Notice {
    std::string Title, Text;
    bool Warning;
  };

  HWND window_;
  tray::Handlers& handlers_;
  HICON icon_ = nullptr;
  std::vector<std::uint32_t> pixels_;
  std::string tip_;
  bool added_ = false;
  std::optional<Notice> pending_;  // not yet taken by the notification area
};

struct Running {
  tray::Handlers* Handlers = nullptr;
  AreaIcon* Icon = nullptr;
  UINT TaskbarCreated = 0;
};

Running gRunning;

void tick() {
  if (gRunning.Handlers->Tick) gRunning.Handlers->Tick(*gRunning.Icon);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (gRunning.Icon != nullptr) {
    if (message == gRunning.TaskbarCreated && message != 0) {
      gRunning.Icon->putBack();
      tick();
      return 0;
    }
    switch (message) {
      case WM_TIMER:
        if (wParam == kTickTimer) tick();
        return 0;
      case kCallback:
        // NOTIFYICON_VERSION_4: the event in the low word.
        switch (LOWORD(lParam)) {
          case WM_CONTEXTMENU:
          case WM_RBUTTONUP:
            gRunning.Icon->menu();
            return 0;
          case WM_LBUTTONDBLCLK:
          case NIN_KEYSELECT:
          case NIN_SELECT:
            if (!gRunning.Handlers->Menu.empty() && gRunning.Handlers->Chosen) {
              gRunning.Handlers->Chosen(*gRunning.Icon, gRunning.Handlers->Menu[0].Id);
            }
            return 0;
          default:
            return 0;
        }
      case WM_COMMAND:
        if (gRunning.Handlers->Chosen) gRunning.Handlers->Chosen(*gRunning.Icon, LOWORD(wParam));
        return 0;
      case WM_QUERYENDSESSION:
        return TRUE;
      case WM_ENDSESSION:
        if (wParam != 0) ::DestroyWindow(window);
        return 0;
      case WM_CLOSE:
        ::DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        gRunning.Icon->remove();
        ::PostQuitMessage(0);
        return 0;
      default:
        break;
    }
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

namespace tray {

int run(std::string_view instance, Handlers& handlers) {
  // One icon per user session: the name lives in the session's namespace.
  const std::wstring name = L"Local\\" + widen(instance);
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return 2;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return 1;
  }
  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = windowProc;
  cls.hInstance = module;
  cls.lpszClassName = kClass;
  ::RegisterClassExW(&cls);
  // A top-level window that is never shown: a message-only one would not
  // hear the taskbar's broadcast, nor the end of the session.
  const HWND window = ::CreateWindowExW(0, kClass, kClass, WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                        nullptr, module, nullptr);
  if (window == nullptr) {
    ::CloseHandle(mutex);
    return 2;
  }
  AreaIcon icon(window, handlers);
  gRunning = {&handlers, &icon, ::RegisterWindowMessageW(L"TaskbarCreated")};
  // Explorer runs unelevated; were this elevated, its broadcast would be
  // filtered out.
  ::ChangeWindowMessageFilterEx(window, gRunning.TaskbarCreated, MSGFLT_ALLOW, nullptr);
  tick();
  ::SetTimer(window, kTickTimer, handlers.TickMs, nullptr);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  gRunning.Icon = nullptr;
  ::CloseHandle(mutex);
  return 0;
}

}  // namespace tray
