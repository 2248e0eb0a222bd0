#include "main/startup.h"

#include <chrono>
#include <optional>
#include <utility>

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

// Filled by position, and most fields are strings, so a changed field order in Config would still
// compile but swap values.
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
  // True when exactly one of the two is given; both or neither pass.
  if (o.IP.empty() != o.MAC.empty()) {
    console::line("❌ 错误：必须同时提供ip和mac参数，两者缺一不可");
    return 1;
  }
  console::line("✅ 命令行参数加载成功！");
  console::out(summaryText(configFromOptions(o)));
  return 0;
}

// What start-up prints when a service waits instead of ending.
constexpr std::string_view kWaitSettings = "⏳ 等待设置：改好 config.txt 后会自动开始，不用重新启动。";
constexpr std::string_view kWaitNetwork = "⏳ 等待网络：连上之后会自动开始，不用重新启动。";

// Config-file mode: the file's six settings replace the option values, even
// where the file leaves them empty; its adapter, which no option names, goes
// to `device`. Returns 0 to go on, else the exit status. A service that
// waits looks at the file again every second instead of ending, saying
// each new fault once.
int takeConfigFile(Options& o, std::string& device, StatusTracker& status,
                   const ServiceHooks& service) {
  std::string said;
  Result<Config> loaded = loadConfig(service.WriteTemplate);
  while (!loaded) {
    const std::string why = loaded.error().Message;
    // The template just written and the template still empty are one fault.
    if (why != said && !(settingsMissing(why) && settingsMissing(said))) {
      console::line("❌ 错误: " + why);
      console::line(!service.Wait                 ? std::string("💡 请编辑 config.txt 后重新运行本程序。")
                    : service.SettingsHint.empty() ? std::string(kWaitSettings)
                                                   : service.SettingsHint);
      said = why;
    }
    const std::int64_t now = sysclock::epochNow();
    if (settingsMissing(why) ? status.waiting(why, now) : status.refused(why, now)) {
      if (service.Publish) service.Publish(status.status());
    }
    if (!service.Wait) return 1;
    if (service.Ready) service.Ready();
    if (service.Alive) service.Alive();
    sysclock::sleepFor(std::chrono::seconds(1));
    loaded = loadConfig(service.WriteTemplate);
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

// What a service says when waiting cannot mend a start-up fault and its
// cause has no advice of its own.
constexpr std::string_view kCannotWait =
    "等待解决不了这个问题：改好之后请重新启动服务；config.txt 改过之后会自动重新开始。";

// Whether config.txt no longer gives `cfg` (edited, or gone): start-up
// begins again with what it gives now.
bool settingsChanged(const Config& cfg) {
  const Result<Config> now = loadConfig(false);
  return !now || *now != cfg;
}

// What start-up's wait for the authentication pair came to.
struct TakenInfo {
  std::optional<LoginInfo> Info;  // nullopt: start-up ends, or begins again
  bool SettingsChanged = false;   // config.txt was edited meanwhile
};

// The authentication pair (getLoginInfo). A service that waits tries again
// every two seconds where time can mend the fault (no network yet, the
// adapter missing, down or without an address), saying each new fault
// once; where it cannot (a binding the kernel refuses), it says what to
// change and tries no more. Settings from config.txt that change meanwhile
// end the wait, to start again with them.
TakenInfo takeLoginInfo(const Config& cfg, bool fromFile, const Endpoints& endpoints,
                        StatusTracker& status, const ServiceHooks& service) {
  std::string said;
  Result<LoginInfo> info = getLoginInfo(cfg, endpoints.Resolver);
  while (!info) {
    const std::string why = info.error().Message;
    const FaultCause cause = faultCause(why);
    const bool mends = waitingMends(cause);
    if (why != said) {
      console::line("❌ " + why);
      if (service.Wait && mends) console::line(kWaitNetwork);
      if (service.Wait && !mends && fromFile) {
        const std::string advice = startAdvice(cause, service.Place);
        console::line("💡 " + (advice.empty() ? std::string(kCannotWait) : advice + "。"));
      }
      said = why;
    }
    const std::int64_t now = sysclock::epochNow();
    const bool changed = service.Wait && mends ? status.paused(why, now) : status.fault(why, now);
    if (changed && service.Publish) service.Publish(status.status());
    if (!service.Wait || (!mends && !fromFile)) return {};
    if (service.Ready) service.Ready();
    if (service.Alive) service.Alive();
    sysclock::sleepFor(std::chrono::seconds(2));
    if (fromFile && settingsChanged(cfg)) return {std::nullopt, true};
    if (mends) info = findLoginInfo(cfg, endpoints.Resolver);
  }
  return {std::move(*info), false};
}

// The watch, with the pair start-up found; never returns.
[[noreturn]] void watchWith(const Config& cfg, LoginInfo found, const Redactor& redact,
                            StatusTracker& status, const Endpoints& endpoints,
                            const ServiceHooks& service) {
  const auto publish = [&](bool changed) {
    if (changed && service.Publish) service.Publish(status.status());
  };
  std::optional<LoginInfo> info = std::move(found);
  console::line("✅ 守护进程启动：认证IP=" + info->IP + " | 认证MAC=" + info->MAC);
  publish(status.started(info->IP, info->MAC, sysclock::epochNow()));
  if (service.Ready) service.Ready();

  http::Client probeClient(endpoints.Proxy, std::string(kUserAgent), info->Device,
                           endpoints.Nameservers);
  http::Client portalClient(endpoints.Proxy, std::string(kUserAgent), info->Device,
                            endpoints.Nameservers);
  // A service looks at the network again before each turn where it has
  // changed (one read that finds nothing, on most turns), so that a
  // connection through a link that went is not tried for a login's 30 s;
  // a run from a console keeps the pair it began with.
  // A service in router mode without Interface= has nothing to follow
  // there: the pair is the settings', the routes choose the link.
  std::optional<net::ChangeWatch> changes;
  if (service.FollowNetwork && followsNetwork(cfg)) changes.emplace();
  std::string followError;
  bool changeSeen = false;  // by a request that was waiting
  bool linkGone = false;    // the turns wait for it to come back
  // Before a turn: false while the link the requests need is not there.
  const auto follow = [&] {
    if (!changes) return true;
    const bool changed = changes->changed() || std::exchange(changeSeen, false);
    // While it is gone, looked for on every turn: an event may be missed.
    if (!changed && !linkGone) return true;
    const Result<LoginInfo> now = findLoginInfo(cfg, endpoints.Resolver);
    // Whatever changed, a connection kept from before may lead nowhere now
    // (its link or route is gone): the next request connects afresh.
    if (!now && waitingMends(faultCause(now.error().Message))) {
      if (now.error().Message != followError) console::line("⚠️ 网络有变化：" + now.error().Message);
      followError = now.error().Message;
      if (!linkGone) {
        probeClient.rebind(info->Device);
        portalClient.rebind(info->Device);
      }
      linkGone = true;
      publish(status.paused(followError, sysclock::epochNow()));
      return false;
    }
    linkGone = false;
    const FollowStep step = followStep(*info, now, followError);
    followError = step.Error;
    if (!step.Line.empty()) console::line(step.Line);
    probeClient.rebind(step.Use ? step.Use->Device : info->Device);
    portalClient.rebind(step.Use ? step.Use->Device : info->Device);
    if (step.Use) {
      *info = *step.Use;
      publish(status.addressChanged(info->IP, info->MAC, sysclock::epochNow()));
    }
    return true;
  };
  // While a request waits: whether the link it was bound to is still the
  // one, so that a login through a link that went gives up within a second
  // or two instead of waiting out its 30 s.
  const auto linkHolds = [&] {
    if (!changes->changed()) return true;
    changeSeen = true;
    const Result<LoginInfo> now = findLoginInfo(cfg, endpoints.Resolver);
    return now && *now == *info;
  };
  if (changes) {
    probeClient.keepGoingWhile(linkHolds);
    portalClient.keepGoingWhile(linkHolds);
  }
  const WatchSteps steps{
      .Now = sysclock::localNow,
      .IsNetworkOK = [&] { return isNetworkOK(probeClient, endpoints.ProbeURL); },
      .Login =
          [&] {
            if (!service.MaskAnswers) return login(cfg, info->IP, info->MAC, portalClient, endpoints.Portal);
            return login(cfg, info->IP, info->MAC, portalClient, endpoints.Portal,
                         [&](std::string_view body) { return redact(body); });
          },
      .PrintLine = console::line,
      .Sleep = [] { sysclock::sleepFor(std::chrono::seconds(1)); },
      .BeforeTurn =
          [&] {
            if (service.Alive) service.Alive();
            return follow();
          },
      .OnQuiet =
          [&] {
            const std::int64_t now = sysclock::epochNow();
            publish(status.quiet(now, [&] { return quietWindowEnd(now, sysclock::localAt(now)); }));
          },
      .OnProbe = [&](bool online) { publish(status.probed(online, sysclock::epochNow())); },
      .OnLogin =
          [&](const http::FetchResult& r) {
            // Given up with its link: not a login that was sent.
            if (r.Kind == http::ErrorKind::Abandoned) return;
            publish(status.loginDone(r, sysclock::epochNow()));
          },
  };
  watchLoop(cfg, steps);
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

  const bool fromFile = options.User.empty() && options.Passwd.empty();
  if (!fromFile && (options.User.empty() || options.Passwd.empty())) {
    console::line("❌ 错误：必须同时提供user和passwd参数，或者都不提供（通过配置文件）");
    console::line("💡 请使用 -help 查看参数说明");
    return 1;
  }
  if (!fromFile) {
    if (const int status = checkCommandLine(options); status != 0) return status;
  }
  for (;;) {
    std::string device;
    if (fromFile) {
      StatusTracker bare({}, service.Place);
      if (const int status = takeConfigFile(options, device, bare, service); status != 0) {
        return status;
      }
    }
    Config cfg = configFromOptions(options);
    cfg.Interface = device;
    const Redactor redact({cfg.User, cfg.Password});
    StatusTracker status(redact, service.Place);
    TakenInfo taken = takeLoginInfo(cfg, fromFile, endpoints, status, service);
    if (taken.SettingsChanged) {
      console::line("🔄 config.txt 有变化，按新的设置重新开始");
      continue;
    }
    if (!taken.Info) return 1;
    watchWith(cfg, std::move(*taken.Info), redact, status, endpoints, service);
  }
}
