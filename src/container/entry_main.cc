// The container image's entry: turns the settings in the environment into
// config.txt on a tmpfs (or takes the one mounted at /data) and runs the
// daemon in config-file mode, so that the password stands on no command
// line and the daemon's own modes stay as they are. With --health it is the
// image's health check instead: the daemon's status, as it wrote it.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/settings.h"
#include "main/programs.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/container.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/service.h"
#include "status/status.h"

namespace {

// Docker and Podman mount a tmpfs here, writable also with --read-only.
constexpr const char* kSettingsFolder = "/dev/shm/tidewell-autologin";
constexpr const char* kStatusFile = "/dev/shm/tidewell-autologin/status";
constexpr const char* kDaemon = "/usr/bin/Tidewell_Net_AutoLogin";

// The settings the daemon must not inherit once they are in config.txt:
// /proc/1/environ would still show the password.
constexpr const char* kSettingVariables[] = {
    "TIDEWELL_USER",      "TIDEWELL_PASSWORD",  "TIDEWELL_PASSWORD_FILE", "TIDEWELL_NET_TYPE",
    "TIDEWELL_STUDENT_MODE", "TIDEWELL_ROUTER_IP", "TIDEWELL_ROUTER_MAC", "TIDEWELL_INTERFACE",
};

int refuse(const std::string& why) {
  console::line("❌ 错误: " + why);
  return 1;
}

// The health check: 0 while the daemon is online, in the quiet window, or
// offline for less than `unhealthyAfter` seconds, and has shown within
// `stuckAfter` that it still turns; 1 otherwise. Prints what it found,
// which docker inspect and a NAS's container page show to every user of
// the NAS: the state without the portal's answer.
int health(std::int64_t unhealthyAfter, std::int64_t stuckAfter) {
  // The times in the daemon's zone: the image's TZ names it, the daemon's
  // entry turns the name into the rule the C library reads.
  if (const std::optional<std::string> tz = proc::environment("TZ")) {
    if (const Result<std::string> zone = containerZone(*tz)) container::setEnvironment("TZ", *zone);
  }
  const Result<std::string> text = fs::readRegularFile(kStatusFile, 64 * 1024);
  const Result<std::int64_t> touched = fs::modifiedAt(kStatusFile);
  const std::optional<DaemonStatus> status =
      text && touched ? parseStatusFile(*text) : std::nullopt;
  const Health h = containerHealth(status, touched.value_or(0), sysclock::epochNow(),
                                   sysclock::localAt, unhealthyAfter, stuckAfter);
  console::line(h.Text);
  return h.Healthy ? 0 : 1;
}

}  // namespace

int containerMain(int argc, char** argv) {
  const std::vector<std::string> args = proc::arguments(argc, argv);
  if (args.size() >= 2 && args[1] == "--health") {
    const auto seconds = [&](std::size_t i, std::int64_t otherwise) {
      return args.size() > i ? std::atoll(args[i].c_str()) : otherwise;
    };
    return health(seconds(2, kUnhealthyAfter), seconds(3, kStuckAfter));
  }
  const ContainerEnv env{
      proc::environment("TIDEWELL_USER"),       proc::environment("TIDEWELL_PASSWORD"),
      proc::environment("TIDEWELL_PASSWORD_FILE"), proc::environment("TIDEWELL_NET_TYPE"),
      proc::environment("TIDEWELL_STUDENT_MODE"), proc::environment("TIDEWELL_ROUTER_IP"),
      proc::environment("TIDEWELL_ROUTER_MAC"), proc::environment("TIDEWELL_INTERFACE"),
  };
  // The image sets TZ; a container may set another, or an empty one.
  if (const std::optional<std::string> tz = proc::environment("TZ")) {
    const Result<std::string> zone = containerZone(*tz);
    if (!zone) return refuse(zone.error().Message);
    container::setEnvironment("TZ", *zone);
  }
  // The status is written there whichever way the settings come.
  if (Result<void> made = container::makePrivateFolder(kSettingsFolder); !made) {
    return refuse(made.error().Message);
  }
  const std::string data(kDataFolder);
  // A config.txt there that cannot be seen is taken too: the daemon, or
  // entering the folder, then says why it cannot be read.
  const bool mounted = fs::fileStatus(data + "/config.txt") != fs::FileStatus::NotFound;
  const SettingsSource source = settingsSource(env, mounted);
  const bool fromVariables = source != SettingsSource::DataFolder;
  switch (source) {
    case SettingsSource::DataFolder:
      if (Result<void> in = container::enterFolder(data); !in) return refuse(in.error().Message);
      break;
    case SettingsSource::None:
      console::err("没有设置：请用环境变量 TIDEWELL_USER 和 TIDEWELL_PASSWORD_FILE（或 "
                   "TIDEWELL_PASSWORD）给出账号和密码，或把 config.txt 挂载到 /data/config.txt。\n");
      [[fallthrough]];
    case SettingsSource::Environment: {
      std::optional<std::string> password;
      if (env.PasswordFile) {
        Result<std::string> read = fs::readRegularFile(*env.PasswordFile, kMaxPasswordFile);
        if (!read) return refuse("TIDEWELL_PASSWORD_FILE: " + read.error().Message);
        Result<std::string> taken = passwordFromFile(*read);
        if (!taken) return refuse(taken.error().Message);
        password = std::move(*taken);
      }
      const Result<std::string> text = containerConfigText(env, password);
      if (!text) return refuse(text.error().Message);
      if (Result<void> in = container::enterFolder(kSettingsFolder); !in) {
        return refuse(in.error().Message);
      }
      // The folder is this user's alone: what a start before left goes.
      std::remove("config.txt");
      if (Result<void> written = fs::createPrivateFile("config.txt", *text); !written) {
        return refuse(written.error().Message);
      }
      break;
    }
  }
  for (const char* name : kSettingVariables) container::unsetEnvironment(name);
  if (fromVariables) container::setEnvironment(service::kSettingsVariable, "environment");
  container::setEnvironment(service::kStatusFileVariable, kStatusFile);
  const Result<void> ran = container::execute(kDaemon, {"Tidewell_Net_AutoLogin"});
  return refuse(ran.error().Message);
}
