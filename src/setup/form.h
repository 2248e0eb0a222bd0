#pragma once

// The settings window, described above the system that draws it: what its
// fields hold, which are enabled, what a save writes and which message a
// bad value gets, and what its status area says. The Win32 side only lays
// out the controls and moves text in and out.

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "status/face.h"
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

// What the MAC field's text is written as: a MAC in any of the common
// spellings (AA-BB-CC-11-22-33, aabb.cc11.2233, AABBCC112233) with colons,
// as the portal expects it; anything else as typed, for the daemon to judge.
std::string macForConfig(std::string_view typed);

// The status area: the state, what the daemon last said of itself and what
// to do about it, and the log's last lines.
struct StatusView {
  std::string State;     // "服务：运行中"
  std::string Activity;  // the daemon's state, then what to do, on lines of their own
  std::string Log;       // the last lines, CRLF between them, for an edit box
};

// `logTail`: the end of the service's log; `cut`: it begins inside the
// file, so its first line may be the end of one. `secrets` (the accounts
// and passwords of the fields and of config.txt) are masked wherever they
// would show; the daemon masks them itself, this is for what it cannot
// know.
StatusView statusView(ServiceState service, const Face& face, std::string_view logTail, bool cut,
                      const std::vector<std::string>& secrets);

// The log's last lines as an edit box can hold them: NUL, other control
// characters, bidirectional marks and invalid UTF-8 as U+FFFD (so that the
// text read back is the text set, and nothing reorders it), a CR as a line
// break, a line too long for the tail shortened to its end.
std::string logBoxText(std::string_view logTail, bool cut, const std::vector<std::string>& secrets);

// The message after a save (`message`, made at `savedAt`), until the
// daemon has said something newer.
std::string saveNote(std::string_view message, std::int64_t savedAt,
                     const std::optional<DaemonStatus>& status);
