/*
 * Runs start-up as a chain of steps, each of which can end the process with a printed reason and
 * an exit status. Settings come either from the command line or from the config file, not from a
 * mix of both. Both ways end in Options, from which one Config is built for finding the login
 * address and for the watch loop.
 */
#include "main/startup.h"

#include "config/config.h"
#include "config/config_file.h"
#include "main/options.h"
#include "main/texts.h"
#include "platform/clock.h"
#include "platform/console.h"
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

// Config-file mode: the file's six settings replace the option values, even
// where the file leaves them empty; its adapter, which no option names, goes
// to `device`. Returns 0 to go on, else the exit status.
int takeConfigFile(Options& o, std::string& device) {
  const Result<Config> loaded = loadConfig();
  if (!loaded) {
    console::line("❌ 错误: " + loaded.error().Message);
    console::line("💡 请编辑 config.txt 后重新运行本程序。");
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

int runDaemon(std::span<const std::string> args, const Endpoints& endpoints) {
  console::line(kBanner);
  const std::string program = args.empty() ? std::string() : args[0];
  // The guard matters: subspan(1) on an empty span is undefined.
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
  // The parser did not see the program's name, so its argument 3 is argument 4 of the process.
  for (const ArgumentSpan& at : parsed.Passwords) proc::hideArgument(at.Arg + 1, at.Offset);
  Options options = parsed.Values;
  if (options.Help) {
    console::line(helpText());
    return 0;
  }

  std::string device;
  // An empty value counts as not given, so "-user= -passwd=" also leads to the config file. Other
  // options typed without these two, such as -nettype, are then replaced by the file's.
  if (options.User.empty() && options.Passwd.empty()) {
    if (const int status = takeConfigFile(options, device); status != 0) return status;
  } else if (options.User.empty() || options.Passwd.empty()) {
    console::line("❌ 错误：必须同时提供user和passwd参数，或者都不提供（通过配置文件）");
    console::line("💡 请使用 -help 查看参数说明");
    return 1;
  } else if (const int status = checkCommandLine(options); status != 0) {
    return status;
  }

  Config cfg = configFromOptions(options);
  // Must be set before getLoginInfo reads cfg. It stays empty in command-line mode.
  cfg.Interface = device;
  const Result<LoginInfo> info = getLoginInfo(cfg, endpoints.Resolver);
  if (!info) {
    console::line("❌ " + info.error().Message);
    return 1;
  }
  console::line("✅ 守护进程启动：认证IP=" + info->IP + " | 认证MAC=" + info->MAC);

  // Both clients get the device found with the login address, so they can only be built once info
  // is known to hold a value.
  http::Client probeClient(endpoints.Proxy, std::string(kUserAgent), info->Device);
  http::Client portalClient(endpoints.Proxy, std::string(kUserAgent), info->Device);
  // The steps refer to cfg, info and the clients by reference, which works because watchLoop runs
  // inside this call and the locals outlive it.
  const WatchSteps steps{
      .Now = sysclock::localNow,
      .IsNetworkOK = [&] { return isNetworkOK(probeClient, endpoints.ProbeURL); },
      .Login = [&] { login(cfg, info->IP, info->MAC, portalClient, endpoints.Portal); },
      .PrintLine = console::line,
      .Sleep = [] { sysclock::sleepFor(std::chrono::seconds(1)); },
  };
  watchLoop(cfg, steps);
}
