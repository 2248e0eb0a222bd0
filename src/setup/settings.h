#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "config/config.h"
#include "util/error.h"

// What the installer hands its helper program: the settings given at
// install time, each "" where none was given.
struct InstallSettings {
  std::string User;
  std::string Password;
  std::string NetType;
  std::string StudentMode;  // "0", "1" or ""
  std::string RouterIP;
  std::string RouterMAC;
};

// True for the helper's other command, "await-exit" (blanks around it
// allowed): wait until the daemon's process has ended.
bool isAwaitExitCommand(std::string_view command);

// The helper's command after the program's name:
//   configure<TAB>USER=...<TAB>PASSWORD=...<TAB>NETTYPE=...
//   <TAB>STUDENTMODE=...<TAB>ROUTERIP=...<TAB>ROUTERMAC=...
// The installer fills the values in as they stand, without quoting, so
// anything but a tab can be in them; blanks before "configure" are skipped.
// Errs for any other form, and for a student mode other than 0 or 1 or a
// carrier the daemon would refuse.
[[nodiscard]] Result<InstallSettings> parseSetupCommand(std::string_view command);

// True when at least one of the six settings was given.
bool anySettingGiven(const InstallSettings& s);

// The text of config.txt (or of the template, for a new one) with every
// given setting in place: the last line of its key, the one the daemon
// reads, takes the new value; a key without a line gets one at the end.
// Every other byte stays. Errs for a value that config.txt cannot hold: one
// with a line break, or with blanks at either end, which reading would trim.
[[nodiscard]] Result<std::string> mergeSettings(std::string_view text, const InstallSettings& s);

// `text` with the last line that sets `key` (the one the daemon reads)
// saying key=value instead; where no line sets it, one is added at the end.
// Every other byte stays.
std::string withKey(std::string_view text, std::string_view key, std::string_view value);

// Whether config.txt can hold `value` as it is: no line break, no blanks at
// either end (reading trims them).
bool fitsConfig(std::string_view value);

// The message box after "编辑 config.txt", which edits a copy: what the
// copy's check found, and whether config.txt was replaced and the service
// restarted. A copy that fails the check is kept, and opened again the
// next time, so that nothing the user typed is lost.
std::string editResultText(const Result<Config>& checked, const Result<void>& restarted);

// An editor that returns this soon without a change to the copy did not
// edit it (an editor already running took the file into its window).
inline constexpr std::chrono::milliseconds kEditorAtOnce{3000};
bool editorReturnedAtOnce(std::chrono::milliseconds inEditor);

// The message box when the copy came back unchanged.
std::string editUnchangedText(bool atOnce);

// The message box when the editor could not be started, with the system's
// reason.
std::string editorFailedText(std::string_view why);
