#pragma once

// The daemon's own account of what it is doing. Start-up and the watch loop
// report what they know (a probe passed or failed, a login was answered or
// failed, the quiet window, settings that are missing or refused) to one
// record; every face (a status file, systemd's status line, a window, a tray
// icon, a router's page, a container's health check) renders that record or
// reads what was written of it. No face reads the log back: the log is for
// people, and the portal's answer is in it.
//
// Pure: times are passed in, as seconds since 1970 (UTC), and turned into
// local time by the caller's function where a text shows them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/client.h"
#include "status/redact.h"
#include "util/stamp.h"

enum class StatusKind {
  Starting,  // start-up is done, no probe has been made yet
  Online,    // the last probe was answered with 204
  Offline,   // the probe fails; logins are being sent
  Quiet,     // student mode's quiet window: no probe, no login
  Waiting,   // the settings are not filled in yet
  Refused,   // the daemon refuses the settings
  Fault,     // start-up failed, and waiting cannot mend it (a binding the
             // kernel refuses); or, where the daemon ends, any start-up fault
  Paused,    // the network it needs is not there (none yet, the adapter is
             // missing, down or without an address): no probe, no login
             // until it is back
};

// What a start-up fault is about, for a face to word its own advice (a
// router's page names its own settings, not config.txt).
enum class FaultCause {
  None,
  NoNetwork,        // no route to the internet, no adapter with the address
  AdapterMissing,   // Interface= names no adapter
  AdapterDown,      // it is not up, or has no carrier
  AdapterNoIPv4,    // it has no IPv4 address
  AdapterLoopback,  // it is the loopback
  BindRefused,      // the kernel refuses to bind requests to it
  Other,
};

// The cause of a start-up fault, by the daemon's text for it.
FaultCause faultCause(std::string_view fault);

// Whether time (a cable, a lease, an adapter put back) can mend it, so that
// a service waits for it; the others need someone to change something.
bool waitingMends(FaultCause cause);

// How the last login of an outage went.
enum class LoginKind {
  None,      // none sent yet in this outage
  Failed,    // no answer from the portal: Error says why
  Answered,  // the portal answered: HTTPStatus and Answer
};

struct DaemonStatus {
  StatusKind Kind = StatusKind::Starting;
  std::int64_t Since = 0;    // when Kind began
  std::uint64_t Logins = 0;  // sent in this outage
  LoginKind Last = LoginKind::None;
  int HTTPStatus = 0;
  std::string Answer;  // the portal's answer, made safe (harmlessLine, masked)
  std::string Error;   // the request's failure, made safe
  std::string Advice;  // a plain sentence on the failure, for the known cases
  // A probe failed after that answer: the login did not bring the
  // internet back.
  bool AnswerFailed = false;
  std::int64_t QuietUntil = 0;  // Quiet: when the window ends
  std::string Message;          // Waiting, Refused, Fault, Paused: the daemon's own text
  FaultCause Cause = FaultCause::None;  // Fault, Paused
  std::string IP, MAC;          // the pair logged in with, once known
  std::int64_t AddressSince = 0;  // when the pair was last worked out anew, 0: at start

  bool operator==(const DaemonStatus&) const = default;
};

// How long the portal's answer and an error may be in the status.
inline constexpr std::size_t kAnswerBytes = 240;

// An outage longer than this makes a container unhealthy.
inline constexpr std::int64_t kUnhealthyAfter = 60;

// A daemon that writes a status file touches it at least this often (it
// rewrites it only when the state changes), so that a reader can tell a
// quiet daemon from a frozen one: a turn takes at most about 32 s.
inline constexpr std::int64_t kAliveEvery = 10;

// A status file untouched for longer than this is a frozen daemon's.
inline constexpr std::int64_t kStuckAfter = 60;

// Where the user changes the daemon's settings, so that advice names what
// to change there.
enum class SettingsPlace {
  ConfigFile,   // config.txt (Linux, Windows, a container given /data/config.txt)
  Environment,  // a container's TIDEWELL_* variables
  Router,       // OpenWrt: LuCI's settings page, or uci
};

// Keeps the record as events come; each returns true when the record
// changed, so that the faces are written only then (a turn that finds
// things as they were writes nothing).
class StatusTracker {
 public:
  // redact: what masks the account and the password in outside text;
  // place: where the settings are changed, for the advice on a fault.
  explicit StatusTracker(Redactor redact = {}, SettingsPlace place = SettingsPlace::ConfigFile)
      : redact_(std::move(redact)), place_(place) {}

  bool started(std::string_view ip, std::string_view mac, std::int64_t now);
  bool addressChanged(std::string_view ip, std::string_view mac, std::int64_t now);
  bool probed(bool online, std::int64_t now);
  bool loginDone(const http::FetchResult& result, std::int64_t now);
  // quietUntil is asked only when the window begins.
  bool quiet(std::int64_t now, const std::function<std::int64_t()>& quietUntil);
  bool waiting(std::string_view message, std::int64_t now);
  bool refused(std::string_view message, std::int64_t now);
  bool fault(std::string_view message, std::int64_t now);
  // The network the daemon needs is not there (at start-up, or gone since):
  // it waits, neither probing nor logging in.
  bool paused(std::string_view message, std::int64_t now);

  const DaemonStatus& status() const { return status_; }

 private:
  bool become(StatusKind kind, std::int64_t now);
  bool startFailed(StatusKind kind, std::string_view message, std::int64_t now);
  bool set(DaemonStatus next);

  Redactor redact_;
  SettingsPlace place_;
  DaemonStatus status_;
};

// A plain sentence on what a failed request means, for the kinds we know;
// "" for the others.
std::string requestAdvice(http::ErrorKind kind);

// A plain sentence on a start-up fault of a known cause, in the words of
// the place the settings are changed in; "" for the others.
std::string startAdvice(FaultCause cause, SettingsPlace place = SettingsPlace::ConfigFile);

// Turns seconds since 1970 into local time, for the texts.
using LocalClock = std::function<Stamp(std::int64_t)>;

// A few words for a badge, a tray icon's first line or a card's title:
// "外网正常", "断网，正在登录", "仍然断网：登录没有成功", ...
std::string_view statusTitle(const DaemonStatus& s);

// The whole state in one line of plain Chinese, with its times, the
// portal's answer and the failure's text: for faces that only the
// administrator reads (a router's card, the Windows window).
std::string statusText(const DaemonStatus& s, const LocalClock& local);

// The same for faces every local user reads (systemctl status, a
// container's health on a NAS's page): its title, times, counts and the
// HTTP status, but neither the portal's answer nor the failure's text,
// which `logPlace` says where to read ("journalctl -u …").
std::string publicStatusText(const DaemonStatus& s, const LocalClock& local,
                             std::string_view logPlace);

// The assignment that carries `text` to systemd as the Status: line.
// systemd reads a notify datagram's backslashes as escapes, and drops a
// datagram that ends in one: each is doubled. A line break, which would
// end the assignment, becomes a blank.
std::string systemdStatus(std::string_view text);

// What a portal's answer reads as, by its words: a refusal (a wrong
// password, an account in arrears), a login taken (or taken before:
// "already online"), or neither.
enum class AnswerReading { Refusal, LoggedIn, Unknown };
AnswerReading answerReading(std::string_view answer);

// "2027-01-03 08:00:01"
std::string timeText(std::int64_t at, const LocalClock& local);

// Whether a container is healthy at `now`: online, in the quiet window,
// just started, or offline for less than `unhealthyAfter` seconds.
bool healthy(const DaemonStatus& s, std::int64_t now,
             std::int64_t unhealthyAfter = kUnhealthyAfter);

// What a container's health check says, and whether it passes.
struct Health {
  bool Healthy = false;
  std::string Text;
};

// `status`: the status file's record, if there is one; `touchedAt`: the
// file's time. Unhealthy while there is none, once it is older than
// `stuckAfter` (the daemon is frozen), and when healthy() says so; the
// text is the one for every local user's face.
Health containerHealth(const std::optional<DaemonStatus>& status, std::int64_t touchedAt,
                       std::int64_t now, const LocalClock& local,
                       std::int64_t unhealthyAfter = kUnhealthyAfter,
                       std::int64_t stuckAfter = kStuckAfter);

// The record as the status file holds it: "key=value" lines (keys in
// lower case, values one line each, never a line break in them), with its
// title and text for readers that only show them. Readers ignore keys they
// do not know.
std::string statusFileText(const DaemonStatus& s, const LocalClock& local);

// The record from a status file's text; nullopt for anything else.
std::optional<DaemonStatus> parseStatusFile(std::string_view text);

// The value of one key in a status file's text, "" where it has none.
std::string statusFileValue(std::string_view text, std::string_view key);
