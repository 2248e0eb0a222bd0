// Tidewell_Net_AutoLogin_setup: what the Windows installer cannot do with its
// own tables. Run by the MSI, as SYSTEM:
// - configure, once the service is registered: takes over the data folder
//   (never through a link), writes config.txt there (the template, with the
//   settings given at install time), sets the service's recovery and starts
//   it;
// - await-exit, once the service is stopped: waits for its process to end,
//   so that its program can be replaced or removed;
// - await-trays, on an uninstall once the product's registry value is gone:
//   waits for the users' tray icons, which end on seeing it gone;
// - start-trays, after an install, an upgrade or a repair: starts the tray
//   icon in every session with a logged-on user, as that user, with their
//   ordinary rights (every user also gets it at each logon);
// - open-settings, then: opens the settings window, which Windows elevates
//   first (as the user, not SYSTEM).
// Exit status 0, or 1 with the reason in the event log and on stderr (the
// installer then rolls back a configure).

#include <chrono>
#include <string>

#include "config/config_file.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/install.h"
#include "platform/service.h"
#include "platform/status_store.h"
#include "setup/settings.h"
#include "util/service_rules.h"
#include "util/text.h"

namespace {

int failWith(const std::string& message) {
  const std::string text = "Tidewell_Net_AutoLogin_setup: " + message;
  install::reportEvent(install::EventKind::Error, text);
  console::err(text + "\n");
  return 1;
}

int configure(const InstallSettings& settings) {
  const Result<std::vector<std::string>> notices =
      install::prepareDataFolder(install::Role::Installer);
  if (!notices) return failWith(notices.error().Message);
  install::noteInLog(*notices);
  for (const std::string& notice : *notices) {
    install::reportEvent(install::EventKind::Warning, notice);
  }
  // config.txt is made here, so that "Edit config.txt" finds it; without
  // settings an existing one stays as it is.
  const bool missing = fs::fileStatus(std::string(kConfigFileName)) == fs::FileStatus::NotFound;
  if (missing || anySettingGiven(settings)) {
    std::string text(configTemplate());
    if (!missing) {
      Result<std::string> existing = readConfigText();
      if (!existing) return failWith(existing.error().Message);
      text = std::move(*existing);
    }
    const Result<std::string> merged = mergeSettings(text, settings);
    if (!merged) return failWith(merged.error().Message);
    if (Result<void> written = install::replaceConfig(*merged); !written) {
      return failWith(written.error().Message);
    }
  }
  if (Result<void> set = install::setRecovery(service::kName, recoveryPlan()); !set) {
    return failWith(set.error().Message);
  }
  // Where the service tells every user's tray and window what it is doing.
  if (Result<void> made = status_store::prepare(); !made) return failWith(made.error().Message);
  // A service that cannot start now (no settings yet, no network) is no
  // reason to undo the install: its recovery tries again.
  if (Result<void> started = install::startService(service::kName); !started) {
    install::reportEvent(install::EventKind::Warning,
                         "Tidewell_Net_AutoLogin_setup: " + started.error().Message);
  }
  return 0;
}

// The tray icon again in every session with a logged-on user: an
// upgrade's removal of the old version ended them all. One that runs
// already in a session ends at once. Never a reason to undo the install.
int startTrays() {
  const Result<std::vector<SessionFacts>> sessions = install::listSessions();
  if (!sessions) {
    install::reportEvent(install::EventKind::Warning,
                         "Tidewell_Net_AutoLogin_setup: " + sessions.error().Message);
  }
  for (const std::uint32_t id :
       traySessions(sessions.value_or(std::vector<SessionFacts>{}), install::consoleSession())) {
    if (const Result<void> started = install::startInSession(id, "Tidewell_Net_AutoLogin_tray.exe");
        !started) {
      install::reportEvent(install::EventKind::Warning,
                           "Tidewell_Net_AutoLogin_setup: " + started.error().Message);
      console::err("Tidewell_Net_AutoLogin_setup: " + started.error().Message + "\n");
    }
  }
  return 0;
}

}  // namespace

int main() {
  using namespace std::chrono_literals;
  const std::string command = install::commandTail();
  if (isAwaitExitCommand(command)) {
    return install::awaitExit("Tidewell_Net_AutoLogin.exe", 10s)
               ? 0
               : failWith("the service's process did not end");
  }
  if (trimSpace(command) == "await-trays") {
    return install::awaitExit("Tidewell_Net_AutoLogin_tray.exe", 10s)
               ? 0
               : failWith("a tray icon did not end");
  }
  if (trimSpace(command) == "start-trays") return startTrays();
  if (trimSpace(command) == "open-settings") {
    const Result<void> opened = install::openBeside("Tidewell_Net_AutoLogin_settings.exe");
    return opened ? 0 : failWith(opened.error().Message);
  }
  const Result<InstallSettings> settings = parseSetupCommand(command);
  if (!settings) return failWith(settings.error().Message);
  return configure(*settings);
}
