#pragma once

// The settings window, described above the system that draws it: what its
// fields hold, which are enabled, what a save writes and which message a
// bad value gets, and what its status area says. The Win32 file only lays
// out the controls and moves text in and out.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "util/error.h"
#include "util/stamp.h"

// The carriers the window offers, in its list's order, and what each
// writes to Net_Type.
struct CarrierChoice {
  std::string_view Label;
  std::string_view Value;
};
inline constexpr std::array<CarrierChoice, 4> kCarriers{{
    {"校园网", ""}, {"电信", "telecom"}, {"联通", "unicom"}, {"移动", "cmcc"}}};

// What the window's fields hold.
struct SettingsForm {
  std::string User;
  std::string Password;
  // The carrier as the list shows it: one of kCarriers' labels, or what
  // the user typed (written as it stands, so that the daemon judges it).
  std::string Carrier;
  bool StudentMode = false;
  bool RouterMode = false;  // 认证方式: 路由器, else 本机
  std::string RouterIP;
  std::string RouterMAC;

  bool operator==(const SettingsForm&) const = default;
};

// The form for config.txt's text as the daemon reads it (its last line of
// each key; nothing is checked here). A carrier the list knows shows as its
// label, in any letter case; router mode where both router fields are set.
SettingsForm formFromConfigText(std::string_view text);

// The Net_Type a carrier field stands for.
std::string carrierValue(std::string_view carrier);

// Whether the router's IP and MAC can be edited: only for 路由器.
inline bool routerFieldsEnabled(const SettingsForm& form) { return form.RouterMode; }

// config.txt's new text: `existing` (the template where there is none) with
// the last line of each of the six keys set to the form's value (a key
// without a line gets one at the end); every other line, comments and
// Interface= among them, stays. In local mode the router fields are
// written empty.
std::string configTextForForm(const SettingsForm& form, std::string_view existing);

// What a save checks, with the daemon's own rules and texts: config.txt's
// reading of the text configTextForForm makes, and, for 路由器, that both
// the IP and the MAC are given (the command line's router pair error). A
// value config.txt cannot hold (a line break, blanks at either end) gets
// a message of its own.
[[nodiscard]] Result<Config> checkForm(const SettingsForm& form, std::string_view existing);

// What the service is doing, as the service manager says.
enum class ServiceState { NotInstalled, Stopped, Starting, Running, Stopping, Unknown };

std::string_view serviceStateText(ServiceState state);

// The status area: the service's state, what the daemon last did and
// when, in plain words, and the log's last lines. `secrets` (the accounts
// and passwords of the fields and of config.txt) are masked wherever they
// would show.
struct StatusView {
  std::string State;     // "服务：运行中"
  std::string Activity;  // "已登录（12:00:03）：认证服务器回答 HTTP 200 …"
  std::string Log;       // the last lines, CRLF between them, for an edit box
};

// `logTail`: the end of the service's log (stamped lines). `now`: to tell
// whether the last lines are still what goes on. `settingsProblem`: what
// the daemon's checks find wrong with config.txt, "" when nothing: a
// running service then waits for settings, whatever its log says (which
// folds what a restart says again).
StatusView statusView(ServiceState state, std::string_view logTail, const Stamp& now,
                      const std::vector<std::string>& secrets,
                      std::string_view settingsProblem = {});

// How long after its last line a state of the daemon still counts as
// current: the folded count of a run in progress is rewritten every minute.
inline constexpr std::int64_t kActivityFresh = 90;
