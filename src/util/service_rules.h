#pragma once

// Rules for the Windows service's data folder and its recovery: plain data
// in, data out, so they are tested here and the platform files only carry
// them out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/log_lines.h"

inline constexpr std::string_view kSystemSID = "S-1-5-18";
inline constexpr std::string_view kAdministratorsSID = "S-1-5-32-544";
inline constexpr std::string_view kTrustedInstallerSID =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// One entry of an access list, as far as trust goes.
struct AceFacts {
  bool Allow = true;
  std::string SID;
  std::uint32_t Mask = 0;
};

// What the system says of a name in the data folder, or of the folder itself.
struct EntryFacts {
  bool Exists = false;
  bool Directory = false;
  bool ReparsePoint = false;  // a symbolic link, a junction, a mount point:
                              // it leads somewhere else
  std::uint32_t Links = 1;    // hard links: names the same file has
  std::string Owner;          // the owner's SID, "" where unknown
  // Its access list; without one (unknown, or a NULL list) anyone may do
  // anything.
  bool HasDacl = false;
  std::vector<AceFacts> Dacl;
};

// Whether an access list lets anyone but the system, administrators,
// TrustedInstaller or one of `alsoTrusted` write into the folder, delete
// or rename what is in it, or change its list or owner: a folder someone
// else can still change is not one to trust.
bool othersMayChange(const EntryFacts& folder, const std::vector<std::string>& alsoTrusted);

enum class FolderAction {
  Create,     // nothing there
  Use,        // a real folder that only the system, administrators, or one
              // of `alsoTrusted` (the service, the one who checks) can have
              // made, and only they can change
  MoveAside,  // anything else: a link, a file, a folder another user made,
              // or one whose list lets others change it
};

FolderAction folderAction(const EntryFacts& folder, const std::vector<std::string>& alsoTrusted);

// Whether a file in the data folder may be read or written: a regular file
// with no other name and no reparse point. Anything else may lead to a file
// that someone else controls.
bool isPlainFile(const EntryFacts& file);

// The SID of a service's own virtual account, "NT SERVICE\<name>":
// "S-1-5-80-" and the SHA-1 of the upper-cased name in UTF-16LE, as five
// little-endian numbers. For ASCII names.
std::string serviceSID(std::string_view serviceName);

// The data folder's security descriptor in SDDL: owner Administrators
// (`withOwner`; the service cannot name another owner), a protected list
// with full control for SYSTEM and Administrators; the service's account
// may list the folder and add files, read what others put there
// (config.txt), and change only what it made itself (its log), through the
// CREATOR OWNER entry. Nobody else. An OWNER RIGHTS entry keeps the owner
// of a file from changing its list (owners may, by default).
std::string dataFolderSDDL(std::string_view serviceSID, bool withOwner);

// A file in it, as the installer leaves it: the service reads config.txt,
// and reads, appends to and renames its logs.
std::string dataFileSDDL(std::string_view serviceSID, bool log);

// The registry key that holds the service's status for every local user
// (the settings window, the tray): SYSTEM and Administrators may do
// anything, the service's account only read and set its values, every
// user read them. Protected: nothing of SOFTWARE's list above it, which
// lets Users create keys there on some systems.
std::string statusKeySDDL(std::string_view serviceSID);

// Where a folder that cannot be used is moved:
// "<name>.moved-20261215-080001-<token>", `token` being random, so that no
// one can plant something under the name beforehand.
std::string movedAsideName(std::string_view name, const Stamp& t, std::string_view token);

// A session of this machine, as the terminal services report it.
enum class SessionState { Active, Connected, Disconnected, Other };
struct SessionFacts {
  std::uint32_t Id = 0;
  SessionState State = SessionState::Other;
  bool HasUser = false;  // a user is logged on in it
};

// The sessions whose user gets the tray icon started by the installer
// (after an install, an upgrade or a repair; each also starts it at every
// logon): every session with a logged-on user, at the console or remote,
// connected or not; never session 0, where services run. Where the list
// names none (the terminal services could not say: Wine lists none), the
// console's session, when a user is logged on there.
std::vector<std::uint32_t> traySessions(const std::vector<SessionFacts>& sessions,
                                        const SessionFacts& console);

// The service's recovery: restart 15 s after each failure, for ever (the
// last action repeats), counted afresh after a day without one, and after a
// stop with an error of the program's own (exit status 1), not only after a
// crash.
struct RecoveryPlan {
  std::uint32_t ResetSeconds = 0;
  std::vector<std::uint32_t> RestartDelaysMs;  // one restart action each
  bool OnNonCrashFailures = false;
};
RecoveryPlan recoveryPlan();

// How each line the daemon prints while it waits (for settings, for the
// network) begins: the service makes it a warning event.
inline constexpr std::string_view kWaitingMark = "⏳ ";

// What the service says, in its log and as an event, while config.txt is
// missing, the template or fails the daemon's checks (after the daemon's
// own line saying which): it runs on and starts as soon as the file is good.
inline constexpr std::string_view kSettingsHint =
    "⏳ 等待设置：请在“开始”菜单打开 Tidewell_Net_AutoLogin 的“设置”填写并保存（或改好 "
    "config.txt），服务会自动开始，不用重新启动。";

// What an event in the Application log may show of the daemon's lines: the
// log is readable by every user of the machine, so the account, the
// authentication IP and MAC, the router's and the adapter's are masked
// ("******"); everything else stays.
std::string eventText(std::string_view lines);

// The last event a service that is started again and again (no network at
// a boot) reported, so that the same fault is said once, then once an hour
// with a count, as the log folds lines.
struct EventMemory {
  std::string Text;           // as reported
  std::int64_t ReportedAt = 0;  // stampSeconds
  std::uint64_t Since = 0;    // the same since then, not reported
};

struct EventDecision {
  std::optional<std::string> Report;  // what to report now, if anything
  EventMemory Next;                   // what to remember
};

inline constexpr std::int64_t kEventReportEvery = 3600;

EventDecision foldEvent(const std::optional<EventMemory>& before, std::string_view text,
                        std::int64_t now);

// EventMemory as a small file keeps it, and back; nullopt for anything
// else (a file someone else wrote, half written).
std::string eventMemoryText(const EventMemory& m);
std::optional<EventMemory> parseEventMemory(std::string_view text);
