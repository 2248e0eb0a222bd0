#pragma once

#include <cstddef>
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

// A secret file longer than this is not a password (a wrong file, a
// certificate): it is refused, not cut.
inline constexpr std::size_t kMaxPasswordFile = 4096;

// The password as a secret file holds it: one line break at its end, which
// editors and `echo` add, is not part of it. Errs for a file longer than
// kMaxPasswordFile.
[[nodiscard]] Result<std::string> passwordFromFile(std::string_view content);

// config.txt for the settings in env; passwordFile is the content of
// TIDEWELL_PASSWORD_FILE's file when it names one. The daemon checks the
// settings themselves; this errs, naming the variable but never its value,
// where config.txt cannot carry a value as given (a line break, blanks at
// either end, which reading would drop), where both TIDEWELL_PASSWORD and
// TIDEWELL_PASSWORD_FILE are set, where only one of TIDEWELL_ROUTER_IP and
// TIDEWELL_ROUTER_MAC is, and for a student mode that is not one of 1, 0,
// true, false, yes, no, on, off.
[[nodiscard]] Result<std::string> containerConfigText(const ContainerEnv& env,
                                                      const std::optional<std::string>& passwordFile);

// The image's own time zone, China's: what TZ means when it is empty.
inline constexpr std::string_view kDefaultZone = "CST-8";

// Whether text is a time zone in POSIX form ("CST-8", "<+08>-8",
// "CET-1CEST,M3.5.0,M10.5.0/3"), which the C library reads without files.
bool isPosixZone(std::string_view text);

// The POSIX TZ the daemon is given for the TZ the container was given: a
// scratch image has no zone files, so a name of the tz database
// ("Asia/Tokyo", ":Europe/Berlin", "Etc/GMT-8") becomes the rule its file
// holds now, a POSIX form stays, and an empty one is kDefaultZone. Errs,
// naming what works, for anything else, which the C library would quietly
// take for UTC.
[[nodiscard]] Result<std::string> containerZone(std::string_view tz);
