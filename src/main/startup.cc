#include "main/startup.h"

#include <chrono>
#include <optional>

#include "config/config.h"
#include "config/config_file.h"
#include "main/options.h"
#include "main/texts.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/net.h"
#include "platform/process.h"
#include "watch/watch.h"

namespace {

Config configFromOptions(const Options& o) {
  return Config{o.User, o.Passwd, o.NetType, o.StudentMode, o.IP, o.MAC, {}};
}

// Command-line mode: carrier and router pair checks, then the summary.
// Returns 0 to go on, else the exit status.
int checkCommandLine(const Options& o) {
  if (!o.NetType.empty() && !isKnownCarrier(o.NetType)) {
    console::line("❌ 错误：运营商类型必须为telecom, unicom, cmcc（不区分大小写），当前值: " +
                  o.NetType);
    return 1;
  }
  if (o.IP.empty() != o.MAC.empty()) {
    console::line("❌ 错误：必须同时提供ip和mac参数，两者缺一不可");
    return 1;
  }
  console::line("✅ 命令行参数加载成功！");
  console::out(summaryText(configFromOptions(o)));
  return 0;
}

// Config-file mode: the file's six settings replace the option values, even
// where the file leaves them empty; its adapter, which no option names, goes
// to `device`. Returns 0 to go on, else the exit status, with the fault
// in `status`.
int takeConfigFile(Options& o, std::string& device, StatusTracker& status, bool& changed) {
  const Result<Config> loaded = loadConfig();
  if (!loaded) {
    console::line("❌ 错误: " + loaded.error().Message);
    console::line("💡 请编辑 config.txt 后重新运行本程序。");
    const std::string& why = loaded.error().Message;
    changed = settingsMissing(why) ? status.waiting(why, sysclock::epochNow())
                                   : status.refused(why, sysclock::epochNow());
    return 1;
  }
  console::line("✅ 配置加载成功！");
  console::out(summaryText(*loaded));
  o.User = loaded->User;
  o.Passwd = loaded->Password;
  o.NetType = loaded->NetType;
  o.StudentMode = loaded->StudentMode;
  o.IP = loaded->RouterIP;
  o.MAC = loaded->RouterMAC;
  device = loaded->Interface;
  return 0;
}

}  // namespace

int runDaemon(std::span<const std::string> args, const Endpoints& endpoints,
              const ServiceHooks& service) {
  console::line(kBanner);
  const std::string program = args.empty() ? std::string() : args[0];
  const ParsedOptions parsed = parseOptions(args.empty() ? args : args.subspan(1));
  switch (parsed.Outcome) {
    case ParseOutcome::UsageRequested:
      console::err(usageText(program));
      return 0;
    case ParseOutcome::Fault:
      console::err(parsed.Message + "\n" + usageText(program));
      return 2;
    case ParseOutcome::Ok:
      break;
  }
  for (const ArgumentSpan& at : parsed.Passwords) proc::hideArgument(at.Arg + 1, at.Offset);
  Options options = parsed.Values;
  if (options.Help) {
    console::line(helpText());
    return 0;
  }

  StatusTracker bare;
  bool changed = false;
  const auto publish = [&](const StatusTracker& status, bool now) {
    if (now && service.Publish) service.Publish(status.status());
  };
  std::string device;
  if (options.User.empty() && options.Passwd.empty()) {
    if (const int status = takeConfigFile(options, device, bare, changed); status != 0) {
      publish(bare, changed);
      return status;
    }
  } else if (options.User.empty() || options.Passwd.empty()) {
    console::line("❌ 错误：必须同时提供user和passwd参数，或者都不提供（通过配置文件）");
    console::line("💡 请使用 -help 查看参数说明");
    return 1;
  } else if (const int status = checkCommandLine(options); status != 0) {
    return status;
  }

  Config cfg = configFromOptions(options);
  cfg.Interface = device;
  StatusTracker status(Redactor({cfg.User, cfg.Password}));
  Result<LoginInfo> info = getLoginInfo(cfg, endpoints.Resolver);
  if (!info) {
    console::line("❌ " + info.error().Message);
    publish(status, status.fault(info.error().Message, sysclock::epochNow()));
    return 1;
  }
  console::line("✅ 守护进程启动：认证IP=" + info->IP + " | 认证MAC=" + info->MAC);
  publish(status, status.started(info->IP, info->MAC, sysclock::epochNow()));
  if (service.Ready) service.Ready();

  http::Client probeClient(endpoints.Proxy, std::string(kUserAgent), info->Device);
  http::Client portalClient(endpoints.Proxy, std::string(kUserAgent), info->Device);
  // A service looks at the network again when it has changed, at most
  // every two seconds; a run from a console keeps the pair it began with.
  std::optional<net::ChangeWatch> changes;
  if (service.FollowNetwork && followsNetwork(cfg)) changes.emplace();
  std::chrono::steady_clock::time_point nextLook{};
  std::string followError;
  const auto follow = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (!changes || now < nextLook) return;
    nextLook = now + std::chrono::seconds(2);
    if (!changes->changed()) return;
    const FollowStep step = followStep(*info, findLoginInfo(cfg, endpoints.Resolver), followError);
    followError = step.Error;
    if (!step.Line.empty()) console::line(step.Line);
    if (step.Reconnect) {
      probeClient.rebind(step.Use ? step.Use->Device : info->Device);
      portalClient.rebind(step.Use ? step.Use->Device : info->Device);
    }
    if (step.Use) {
      *info = *step.Use;
      publish(status, status.addressChanged(info->IP, info->MAC, sysclock::epochNow()));
    }
  };
  const WatchSteps steps{
      .Now = sysclock::localNow,
      .IsNetworkOK = [&] { return isNetworkOK(probeClient, endpoints.ProbeURL); },
      .Login = [&] { return login(cfg, info->IP, info->MAC, portalClient, endpoints.Portal); },
      .PrintLine = console::line,
      .Sleep = [] { sysclock::sleepFor(std::chrono::seconds(1)); },
      .BeforeTurn =
          [&] {
            if (service.Alive) service.Alive();
            follow();
          },
      .OnQuiet =
          [&] {
            const std::int64_t now = sysclock::epochNow();
            publish(status, status.quiet(now, [&] {
              return quietWindowEnd(now, sysclock::localAt(now));
            }));
          },
      .OnProbe = [&](bool online) { publish(status, status.probed(online, sysclock::epochNow())); },
      .OnLogin =
          [&](const http::FetchResult& r) {
            publish(status, status.loginDone(r, sysclock::epochNow()));
          },
  };
  watchLoop(cfg, steps);
}
