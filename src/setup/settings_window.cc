#include "setup/settings_window.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/install.h"
#include "platform/service.h"
#include "platform/status_store.h"
#include "setup/form.h"
#include "setup/settings_ids.h"

namespace {

constexpr std::wstring_view kLogName = L"Tidewell_Net_AutoLogin.log";
constexpr std::size_t kLogTail = 16 * 1024;

// config.txt as it stands, "" where there is none yet; never read through
// a link.
std::string configText() {
  return install::readOwnFile(L"config.txt", kMaxConfigBytes).value_or("");
}

std::optional<DaemonStatus> publishedStatus() {
  const std::optional<std::string> text = status_store::read();
  return text ? parseStatusFile(*text) : std::nullopt;
}

class Window {
 public:
  void opened(gui::Dialog& d) {
    for (const CarrierChoice& c : kCarriers) d.addChoice(IDC_CARRIER, c.Label);
    fill(d, formFromConfigText(configText()));
    refresh(d);
  }

  void command(gui::Dialog& d, int id) {
    switch (id) {
      case gui::kOk: save(d); break;
      case gui::kCancel: d.close(0); break;
      case IDC_OPEN_LOG: openLog(); break;
      case IDC_SHOW_PASSWORD: d.showPassword(IDC_PASSWORD, d.checked(IDC_SHOW_PASSWORD)); break;
      case IDC_LOCAL:
      case IDC_ROUTER: showRouterFields(d); break;
      default: break;
    }
  }

  void refresh(gui::Dialog& d) {
    const std::string text = configText();
    const SettingsForm saved = formFromConfigText(text);
    const ServiceState service = serviceStateOf(install::serviceStateCode(service::kName));
    const std::optional<DaemonStatus> status = publishedStatus();
    const Face face = faceOf(service, status, sysclock::localAt);
    const std::string tail = install::fileTail(kLogName, kLogTail);
    const StatusView view =
        statusView(service, face, tail, tail.size() >= kLogTail,
                   {d.text(IDC_USER), d.text(IDC_PASSWORD), saved.User, saved.Password});
    d.setText(IDC_STATE, view.State);
    d.setText(IDC_ACTIVITY, view.Activity);
    if (savedAt_ && saveNote(message_, *savedAt_, status).empty()) {
      savedAt_.reset();
      message_.clear();
    }
    d.setText(IDC_MESSAGE, message_);
    d.setLines(IDC_LOG, view.Log);
  }

 private:
  static SettingsForm formOf(const gui::Dialog& d) {
    SettingsForm f;
    f.User = d.text(IDC_USER);
    f.Password = d.text(IDC_PASSWORD);
    f.Carrier = d.text(IDC_CARRIER);
    f.StudentMode = d.checked(IDC_STUDENT);
    f.RouterMode = d.checked(IDC_ROUTER);
    f.RouterIP = d.text(IDC_IP);
    f.RouterMAC = d.text(IDC_MAC);
    return f;
  }

  static void showRouterFields(gui::Dialog& d) {
    const bool on = routerFieldsEnabled(formOf(d));
    for (const int id : {IDC_IP_LABEL, IDC_IP, IDC_MAC_LABEL, IDC_MAC}) d.enable(id, on);
  }

  static void fill(gui::Dialog& d, const SettingsForm& f) {
    d.setText(IDC_USER, f.User);
    d.setText(IDC_PASSWORD, f.Password);
    d.setText(IDC_CARRIER, f.Carrier);
    d.check(IDC_STUDENT, f.StudentMode);
    d.check(IDC_LOCAL, !f.RouterMode);
    d.check(IDC_ROUTER, f.RouterMode);
    d.setText(IDC_IP, f.RouterIP);
    d.setText(IDC_MAC, f.RouterMAC);
    showRouterFields(d);
  }

  void say(gui::Dialog& d, std::string text, std::optional<std::int64_t> savedAt = {}) {
    message_ = std::move(text);
    savedAt_ = savedAt;
    d.setText(IDC_MESSAGE, message_);
  }

  void save(gui::Dialog& d) {
    using namespace std::chrono_literals;
    const SettingsForm form = formOf(d);
    const std::string existing = configText();
    // The daemon's own rules and texts; nothing is written or restarted
    // unless they pass.
    if (const Result<Config> checked = checkForm(form, existing); !checked) {
      say(d, "没有保存：" + checked.error().Message);
      d.warn();
      return;
    }
    const std::int64_t at = sysclock::epochNow();
    const std::string stamp = timeText(at, sysclock::localAt) + " ";
    if (Result<void> written = install::replaceConfig(configTextForForm(form, existing)); !written) {
      say(d, stamp + "没有保存：" + written.error().Message);
      return;
    }
    fill(d, formFromConfigText(configText()));
    say(d, stamp + "已保存，正在重新启动服务……");
    d.paintNow();
    if (Result<void> restarted = install::restartService(service::kName, 10s); !restarted) {
      say(d, stamp + "已保存 config.txt，但服务没有重新启动：" + restarted.error().Message);
    } else {
      // Until the daemon says something of the new settings.
      say(d, stamp + "已保存，服务已重新启动，正在按新的设置开始……", at);
    }
    refresh(d);
  }

  static void openLog() {
    (void)install::open(install::systemProgram("notepad.exe"),
                        "\"" + install::workingFolder() + "\\Tidewell_Net_AutoLogin.log\"");
  }

  std::string message_;
  std::optional<std::int64_t> savedAt_;
};

}  // namespace

namespace settings_window {

int run() {
  Window window;
  gui::DialogHandlers handlers;
  handlers.Opened = [&](gui::Dialog& d) { window.opened(d); };
  handlers.Tick = [&](gui::Dialog& d) { window.refresh(d); };
  handlers.Command = [&](gui::Dialog& d, int id) { window.command(d, id); };
  handlers.TickMs = 1000;
  handlers.Flexible = IDC_LOG;
  return gui::runDialog(IDD_SETTINGS, handlers);
}

}  // namespace settings_window
