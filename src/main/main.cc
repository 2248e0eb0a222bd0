#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "http/proxy.h"
#include "main/endpoints.h"
#include "main/programs.h"
#include "main/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/notify.h"
#include "platform/process.h"
#include "platform/service.h"
#include "util/service_rules.h"

namespace {

// Reports a status that could not be written once per fault, not on every
// change: the watch goes on either way.
std::function<void(const Result<void>&)> failureReporter(std::string what) {
  return [what = std::move(what), failed = std::string()](const Result<void>& written) mutable {
    const std::string error = written ? std::string() : written.error().Message;
    if (!error.empty() && error != failed) console::line("❌ " + what + ": " + error);
    failed = error;
  };
}

// What the service definitions we ship ask for, through the environment
// (a console run sets none of it): the status written to a file
// (TIDEWELL_STATUS_FILE: the router's page, the container's health check),
// the IP and MAC followed when the network changes
// (TIDEWELL_FOLLOW_NETWORK=1), a wait instead of an end where time mends a
// start-up fault (TIDEWELL_WAIT=1), and systemd told (NOTIFY_SOCKET) that
// start-up is done, what the status is, and that the watch still turns.
// A service that Windows' service manager started gets all of it from
// the system itself: there it keeps its status where every user's tray
// and window read it, follows the laptop from network to network, waits
// for settings the installer's window writes, and keeps the portal's
// answers out of a log other users may read.
ServiceHooks windowsServiceHooks(const service::Run& run) {
  ServiceHooks hooks;
  hooks.Publish = [publish = run.PublishStatus,
                   report = failureReporter("无法写入状态")](const DaemonStatus& s) mutable {
    report(publish(statusFileText(s, sysclock::localAt)));
  };
  hooks.FollowNetwork = true;
  hooks.Wait = true;
  hooks.MaskAnswers = true;
  hooks.WriteTemplate = false;
  hooks.SettingsHint = std::string(kSettingsHint);
  return hooks;
}

ServiceHooks serviceHooks(const service::Run& run) {
  if (run.ServiceManager) return windowsServiceHooks(run);
  ServiceHooks hooks;
  const std::string file = proc::environment(service::kStatusFileVariable).value_or("");
  const bool notify = notify::available();
  if (!file.empty() || notify) {
    const std::optional<std::string> unit = proc::environment(service::kUnitVariable);
    const std::string logPlace =
        unit && !unit->empty() ? "journalctl -u " + harmlessLine(*unit, 200) : "journalctl";
    hooks.Publish = [file, notify, logPlace,
                     report = failureReporter("无法写入状态文件")](const DaemonStatus& s) mutable {
      if (notify) {
        notify::send(systemdStatus(publicStatusText(s, sysclock::localAt, logPlace)));
      }
      if (!file.empty()) report(fs::replaceFile(file, statusFileText(s, sysclock::localAt)));
    };
  }
  std::chrono::microseconds watchdog{0};
  if (notify) {
    hooks.Ready = [sent = false]() mutable {
      if (!sent) notify::send("READY=1");
      sent = true;
    };
    watchdog = notify::watchdogInterval();
  }
  if (watchdog.count() > 0 || !file.empty()) {
    // Told three times within the watchdog's limit: a turn's 30-second
    // login fits between two. The status file's time says the same to its
    // readers, which the file's bytes (rewritten only on a change) cannot.
    // A quiet turn sends and touches nothing.
    using Clock = std::chrono::steady_clock;
    hooks.Alive = [watchdog, file, dog = Clock::time_point{},
                   touch = Clock::time_point{}]() mutable {
      const auto now = Clock::now();
      if (watchdog.count() > 0 && now >= dog) {
        dog = now + watchdog / 3;
        notify::send("WATCHDOG=1");
      }
      if (!file.empty() && now >= touch) {
        touch = now + std::chrono::seconds(kAliveEvery);
        // Not there yet before the first state is written.
        (void)fs::touchFile(file);
      }
    };
  }
  const std::string place = proc::environment(service::kSettingsVariable).value_or("");
  hooks.Place = place == "uci"           ? SettingsPlace::Router
                : place == "environment" ? SettingsPlace::Environment
                                         : SettingsPlace::ConfigFile;
  hooks.FollowNetwork = proc::environment(service::kFollowVariable) == "1";
  hooks.Wait = proc::environment(service::kWaitVariable) == "1";
  // A service's lines go to a log that others may read.
  hooks.MaskAnswers = proc::environment(service::kFoldVariable) == "1";
  return hooks;
}

}  // namespace

int daemonMain(int argc, char** argv) {
  proc::prepare();
  const std::vector<std::string> args = proc::arguments(argc, argv);
  Endpoints endpoints;
  endpoints.Resolver = {std::string(kResolverIP), kResolverPort};
  endpoints.Portal.BaseURL = "http://" + std::string(kPortalHost) + ":" + std::to_string(kPortalPort);
  endpoints.ProbeURL = std::string(kProbeURL);
  endpoints.Proxy = http::proxyEnvFrom(proc::environment);
  // Set by the router's service for a WAN's instance: its own resolvers.
  const std::string servers = proc::environment(service::kNameserversVariable).value_or("");
  for (std::size_t pos = 0; pos < servers.size();) {
    std::size_t end = servers.find(' ', pos);
    if (end == std::string::npos) end = servers.size();
    if (end > pos) endpoints.Nameservers.push_back(servers.substr(pos, end - pos));
    pos = end + 1;
  }
  return service::runProgram(
      [&](const service::Run& run) { return runDaemon(args, endpoints, serviceHooks(run)); });
}
