// Tidewell_Net_AutoLogin_tray: the icon in the notification area that every
// user gets at logon. It runs with the user's own rights and reads only
// what every user may: the service manager's state of the service and the
// status the service publishes (never config.txt, never the password). Its
// menu opens the settings window and the log, each of which asks Windows
// for the elevation it needs, and ends the icon; the service runs on. It
// ends by itself when the product is uninstalled.
// Test builds also take TIDEWELL_TRAY_RECORD=FILE: what the icon shows and
// says, a line each, appended there.

#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/install.h"
#include "platform/process.h"
#include "platform/service.h"
#include "platform/status_store.h"
#include "platform/tray.h"
#include "tray/tray.h"

#ifdef TIDEWELL_TEST_SEAMS
#include <fstream>
#endif

namespace {

enum MenuId { kSettings = 101, kLog = 102, kQuit = 103 };

const char* lookName(Look look) {
  switch (look) {
    case Look::Online: return "online";
    case Look::Offline: return "offline";
    case Look::Refused: return "refused";
    case Look::Quiet: return "quiet";
    case Look::Settings: return "settings";
    case Look::Fault: return "fault";
    case Look::Stopped: break;
  }
  return "stopped";
}

void record([[maybe_unused]] const std::string& line) {
#ifdef TIDEWELL_TEST_SEAMS
  if (const std::optional<std::string> path = proc::environment("TIDEWELL_TRAY_RECORD")) {
    std::string flat;
    for (const char c : line) flat += c == '\n' ? ' ' : c;
    std::ofstream(*path, std::ios::binary | std::ios::app) << flat << "\n";
  }
#endif
}

class Tray {
 public:
  void tick(tray::Icon& icon) {
    if (!install::productInstalled()) {
      record("quit\tuninstalled");
      icon.quit();
      return;
    }
    const ServiceState service = serviceStateOf(install::serviceStateCode(service::kName));
    const std::optional<std::string> published = status_store::read();
    const std::optional<DaemonStatus> status =
        published ? parseStatusFile(*published) : std::nullopt;
    const Face face = faceOf(service, status, sysclock::localAt);
    const TrayTeller::Turn turn = teller_.next(face);
    // Until the notification area holds it, asked again each tick.
    if (turn.View != shown_ || icon.size() != size_ || !held_) {
      size_ = icon.size();
      held_ = icon.show(iconPixels(turn.View.Shape, size_), turn.View.Tip);
      record(std::string("view\t") + lookName(turn.View.Shape) + "\t" + turn.View.Tip + "\t" +
             (held_ ? "held" : "not held"));
      shown_ = turn.View;
    }
    if (turn.Notice) {
      icon.notify(turn.Notice->Title, turn.Notice->Text, turn.Notice->Warning);
      record("notice\t" + turn.Notice->Title + "\t" + turn.Notice->Text);
    }
  }


  static void chosen(tray::Icon& icon, int id) {
    switch (id) {
      case kSettings:
        (void)install::openBeside("Tidewell_Net_AutoLogin_settings.exe");
        record("opened\tsettings");
        break;
      case kLog:
        (void)install::openBeside("Tidewell_Net_AutoLogin_edit.exe", "log");
        record("opened\tlog");
        break;
      case kQuit:
        record("quit\tasked");
        icon.quit();
        break;
      default:
        break;
    }
  }

 private:
  TrayTeller teller_;
  TrayView shown_;
  int size_ = 0;
  bool held_ = false;
};

}  // namespace

int main() {
  Tray state;
  tray::Handlers handlers;
  handlers.Menu = {{kSettings, "设置…"}, {kLog, "打开日志"}, {kQuit, "退出"}};
  handlers.Tick = [&](tray::Icon& icon) { state.tick(icon); };
  handlers.Chosen = [](tray::Icon& icon, int id) { Tray::chosen(icon, id); };
  const int status = tray::run("Tidewell_Net_AutoLogin_tray", handlers);
  if (status == 1) record("quit\tanother runs");
  if (status == 2) record("quit\tno window");
  return status;
}
