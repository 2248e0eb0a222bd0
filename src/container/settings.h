#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

// The container's settings, from its environment (the container
// convention), as the entry program turns them into config.txt.
struct ContainerEnv {
  std::optional<std::string> User{};          // TIDEWELL_USER
  std::optional<std::string> Password{};      // TIDEWELL_PASSWORD
  std::optional<std::string> PasswordFile{};  // TIDEWELL_PASSWORD_FILE: a secret's path
  std::optional<std::string> NetType{};       // TIDEWELL_NET_TYPE
  std::optional<std::string> StudentMode{};   // TIDEWELL_STUDENT_MODE
  std::optional<std::string> RouterIP{};      // TIDEWELL_ROUTER_IP
  std::optional<std::string> RouterMAC{};     // TIDEWELL_ROUTER_MAC
  std::optional<std::string> Interface{};     // TIDEWELL_INTERFACE
};

// Where the container's settings come from, in this order: the
// environment, when any setting is given there; else config.txt mounted at
// kDataFolder; else nowhere.
enum class SettingsSource { Environment, DataFolder, None };
inline constexpr std::string_view kDataFolder = "/data";
SettingsSource settingsSource(const ContainerEnv& env, bool dataFolderHasConfig);

// The password as a secret file holds it: one line break at its end, which
// editors and `echo` add, is not part of it.
std::string passwordFromFile(std::string_view content);

// config.txt for the settings in env; passwordFile is the content of
// TIDEWELL_PASSWORD_FILE's file when it names one. The daemon checks the
// settings themselves; this errs, naming the variable but never its value,
// where config.txt cannot carry a value as given (a line break, blanks at
// either end, which reading would drop), where both TIDEWELL_PASSWORD and
// TIDEWELL_PASSWORD_FILE are set, and for a student mode that is not one
// of 1, 0, true, false, yes, no, on, off.
[[nodiscard]] Result<std::string> containerConfigText(const ContainerEnv& env,
                                                      const std::optional<std::string>& passwordFile);

// A POSIX TZ for the zone names of China that people pass out of habit
// (Asia/Shanghai and its aliases, Hong Kong, Macau, Taipei): a scratch image
// has no zone files, and a name it cannot read would mean UTC. Anything
// else as given.
std::string posixZone(std::string_view tz);
