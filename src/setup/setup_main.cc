// Tidewell_Net_AutoLogin_setup: what the Windows installer cannot do with its
// own tables. Run by the MSI, as SYSTEM:
// - configure, once the service is registered: makes the data folder with
//   its access list and writes the settings given at install time into
//   config.txt there;
// - await-exit, once the service is stopped: waits for its process to end,
//   so that its program can be replaced or removed.
// Exit status 0, or 1 with the reason on stderr (the installer then rolls
// back a configure).

#include <chrono>
#include <string>

#include "config/config_file.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/install.h"
#include "platform/service.h"
#include "setup/settings.h"

namespace {

int failWith(const std::string& message) {
  console::err("Tidewell_Net_AutoLogin_setup: " + message + "\n");
  return 1;
}

}  // namespace

int main() {
  using namespace std::chrono_literals;
  const std::string command = install::commandTail();
  if (isAwaitExitCommand(command)) {
    return install::awaitDaemonExit(10s) ? 0 : failWith("the service's process did not end");
  }
  const Result<InstallSettings> settings = parseSetupCommand(command);
  if (!settings) return failWith(settings.error().Message);
  if (Result<void> entered =
          install::enterDataFolder(serviceSID(service::kName), settings->InstallerSID);
      !entered) {
    return failWith(entered.error().Message);
  }
  // Without settings an existing config.txt stays as it is, and a missing
  // one is left to the service, which writes the template on its first start.
  if (!anySettingGiven(*settings)) return 0;
  const std::string name(kConfigFileName);
  std::string text(configTemplate());
  if (fs::fileStatus(name) != fs::FileStatus::NotFound) {
    Result<std::string> existing = readConfigText();
    if (!existing) return failWith(existing.error().Message);
    text = std::move(*existing);
  }
  const Result<std::string> merged = mergeSettings(text, *settings);
  if (!merged) return failWith(merged.error().Message);
  if (Result<void> written = fs::writePrivateFile(name, *merged); !written) {
    return failWith(written.error().Message);
  }
  return 0;
}
