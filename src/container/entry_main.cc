// The container image's entry: turns the settings in the environment into
// config.txt on a tmpfs (or takes the one mounted at /data) and runs the
// daemon in config-file mode, so that the password stands on no command
// line and the daemon's own modes stay as they are.
#include <cstdio>
#include <optional>
#include <string>

#include "container/settings.h"
#include "platform/console.h"
#include "platform/container.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

// Docker and Podman mount a tmpfs here, writable also with --read-only.
constexpr const char* kSettingsFolder = "/dev/shm/tidewell-autologin";
constexpr const char* kDaemon = "/usr/bin/Tidewell_Net_AutoLogin";

int refuse(const std::string& why) {
  console::line("❌ 错误: " + why);
  return 1;
}

}  // namespace

int main() {
  const ContainerEnv env{
      proc::environment("TIDEWELL_USER"),       proc::environment("TIDEWELL_PASSWORD"),
      proc::environment("TIDEWELL_PASSWORD_FILE"), proc::environment("TIDEWELL_NET_TYPE"),
      proc::environment("TIDEWELL_STUDENT_MODE"), proc::environment("TIDEWELL_ROUTER_IP"),
      proc::environment("TIDEWELL_ROUTER_MAC"), proc::environment("TIDEWELL_INTERFACE"),
  };
  if (const std::optional<std::string> tz = proc::environment("TZ")) {
    container::setEnvironment("TZ", posixZone(*tz));
  }
  const std::string data(kDataFolder);
  // A config.txt there that cannot be seen is taken too: the daemon, or
  // entering the folder, then says why it cannot be read.
  const bool mounted = fs::fileStatus(data + "/config.txt") != fs::FileStatus::NotFound;
  switch (settingsSource(env, mounted)) {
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
        Result<std::string> read = fs::readRegularFile(*env.PasswordFile, 4096);
        if (!read) return refuse("TIDEWELL_PASSWORD_FILE: " + read.error().Message);
        password = passwordFromFile(*read);
      }
      const Result<std::string> text = containerConfigText(env, password);
      if (!text) return refuse(text.error().Message);
      if (Result<void> in = container::enterPrivateFolder(kSettingsFolder); !in) {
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
  const Result<void> ran = container::execute(kDaemon, {"Tidewell_Net_AutoLogin"});
  return refuse(ran.error().Message);
}
