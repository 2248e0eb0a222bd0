/*
 * Keeps the daemon's current state and turns it into texts, a status file and a health verdict.
 * StatusTracker's events build a changed copy of the status and hand it to set(), and the bool
 * they return says whether there is something new to show. Portal answers, request errors and
 * start messages are masked and made one line before they are stored, so the functions that format
 * a DaemonStatus work on text already prepared. The full and the public text share outageText and
 * ownText and differ only during an outage. statusFileText and parseStatusFile are a pair and use
 * the same name tables.
 */
#include "status/status.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace {

constexpr std::size_t kMessageBytes = 1000;

// The words stand in the status file and are read back by parseStatusFile, so changing one makes
// files already written with it unreadable. A new kind needs an entry here and a larger array
// size; without the entry it cannot be read back.
constexpr std::array<std::pair<StatusKind, std::string_view>, 8> kKindNames{{
    {StatusKind::Starting, "starting"},
    {StatusKind::Online, "online"},
    {StatusKind::Offline, "offline"},
    {StatusKind::Quiet, "quiet"},
    {StatusKind::Waiting, "waiting"},
    {StatusKind::Refused, "refused"},
    {StatusKind::Fault, "fault"},
    {StatusKind::Paused, "paused"},
}};

constexpr std::array<std::pair<FaultCause, std::string_view>, 8> kCauseNames{{
    {FaultCause::None, ""},
    {FaultCause::NoNetwork, "no_network"},
    {FaultCause::AdapterMissing, "adapter_missing"},
    {FaultCause::AdapterDown, "adapter_down"},
    {FaultCause::AdapterNoIPv4, "adapter_no_ipv4"},
    {FaultCause::AdapterLoopback, "adapter_loopback"},
    {FaultCause::BindRefused, "bind_refused"},
    {FaultCause::Other, "other"},
}};

constexpr std::array<std::pair<LoginKind, std::string_view>, 3> kLoginNames{{
    {LoginKind::None, "none"}, {LoginKind::Failed, "failed"}, {LoginKind::Answered, "answered"}}};

// The view returned points into string literals and stays valid after the call. A value without an
// entry gives an empty view.
template <class T, std::size_t N>
std::string_view nameOf(const std::array<std::pair<T, std::string_view>, N>& names, T value) {
  for (const auto& [v, name] : names) {
    if (v == value) return name;
  }
  return {};
}

// The way back from nameOf. The word must match exactly; nullopt lets the caller choose between
// rejecting the file and a fallback.
template <class T, std::size_t N>
std::optional<T> valueOf(const std::array<std::pair<T, std::string_view>, N>& names,
                         std::string_view name) {
  for (const auto& [v, n] : names) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<std::int64_t> number(std::string_view text) {
  // At most 18 characters, sign included: the largest value, eighteen nines, is well below the
  // limit of int64_t, so the loop cannot overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t n = 0;
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  // A lone "-" is empty by now and is no number. "-42" goes on as "42", is built up as 4, then 42,
  // and is negated at the end.
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

// How long after the network changed the texts still say so: past it the
// note would only push out what matters now.
constexpr std::int64_t kAddressNoteSeconds = 600;

// The pair as the texts show it, led by "；", while the change is recent
// (the state began before it or soon after); else "".
std::string addressNote(const DaemonStatus& s, const LocalClock& local) {
  // Zero stands for no change of address. The comparison is with the start of the state, not the
  // present time, so a note once shown stays as long as the state lasts. With a change at 1000, a
  // state begun at 900 or 1599 shows it and one begun at 1600 does not.
  if (s.AddressSince == 0 || s.Since >= s.AddressSince + kAddressNoteSeconds) return {};
  return "；网络有变化，" + timeText(s.AddressSince, local) + " 起改用 认证IP=" + s.IP +
         " | 认证MAC=" + s.MAC;
}

// A plain search for bytes, so upper and lower case differ.
bool holdsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts) {
    if (text.find(part) != std::string_view::npos) return true;
  }
  return false;
}

// The outage's part of a text, as a face shows it: `answer` says what the
// portal answered (all of it, or only its HTTP status and where to read it).
std::string outageText(const DaemonStatus& s, const LocalClock& local, std::string_view answer,
                       std::string_view failure) {
  // The wording follows Last. `failure` and the advice are used only for a login that did not
  // arrive, `answer` only for one that was answered, so callers may pass both every time.
  const std::string since = timeText(s.Since, local);
  const std::string note = addressNote(s, local);
  const std::string outage = "断网（" + since + " 起）";
  const std::string logins = std::to_string(s.Logins);
  const std::string advice = s.Advice.empty() ? std::string() : "：" + s.Advice;
  switch (s.Last) {
    case LoginKind::None:
      return outage + "，正在登录" + note;
    case LoginKind::Failed:
      return outage + "，已发送 " + logins + " 次登录，最近一次没有送到认证服务器" + advice +
             std::string(failure) + note;
    case LoginKind::Answered:
      // Until probed() has found the internet still down after an answer in this outage, the text
      // gives no verdict on the login.
      if (!s.AnswerFailed) {
        return outage + "，已发送登录请求，" + std::string(answer) + "；正在检测外网" + note;
      }
      // Only LoggedIn gets its own wording; Refusal and Unknown both read as a login without
      // success.
      if (answerReading(s.Answer) == AnswerReading::LoggedIn) {
        return "仍然断网：认证服务器说已经登录，外网却不通（" + since + " 起已发送 " + logins +
               " 次登录；最近一次" + std::string(answer) + note + "）";
      }
      return "仍然断网：登录没有成功（" + since + " 起已发送 " + logins + " 次登录；最近一次" +
             std::string(answer) + note + "）";
  }
  // Reached only by a value outside the enum. The switch has no default label, so compilers can
  // warn when a new kind is not handled.
  return {};
}

// What every face shows alike of a state that is not an outage.
std::string ownText(const DaemonStatus& s, const LocalClock& local) {
  const std::string since = timeText(s.Since, local);
  switch (s.Kind) {
    case StatusKind::Starting:
      return "已启动，正在检测外网（认证IP=" + s.IP + " | 认证MAC=" + s.MAC + "）";
    case StatusKind::Online:
      return "外网正常（" + since + " 起" + addressNote(s, local) + "）";
    // statusText and publicStatusText send an outage to outageText before they come here.
    case StatusKind::Offline:
      break;
    case StatusKind::Quiet:
      return "学生模式：禁网时段，暂停登录，到 " + timeText(s.QuietUntil, local) + " 为止";
    case StatusKind::Waiting:
      return "等待设置：" + s.Message;
    case StatusKind::Refused:
      return "设置有误：" + s.Message;
    case StatusKind::Fault:
      return "启动失败：" + s.Message + (s.Advice.empty() ? "" : "。" + s.Advice);
    case StatusKind::Paused:
      return "等待网络（" + since + " 起）：" + s.Message + (s.Advice.empty() ? "" : "。" + s.Advice);
  }
  return {};
}

}  // namespace

// The one place where status_ is replaced. An equal status is dropped, so an event that changes
// nothing returns false.
bool StatusTracker::set(DaemonStatus next) {
  if (next == status_) return false;
  status_ = std::move(next);
  return true;
}

bool StatusTracker::become(StatusKind kind, std::int64_t now) {
  // Staying in the same kind keeps Since and the login count: an outage is dated from its first
  // failed probe, not from its latest one.
  if (status_.Kind == kind) return false;
  // A new kind starts from the defaults, so logins, answer, error and message of the former state
  // do not leak into it. Only the address pair and the time of its change are carried over.
  DaemonStatus next;
  next.Kind = kind;
  next.Since = now;
  next.IP = status_.IP;
  next.MAC = status_.MAC;
  next.AddressSince = status_.AddressSince;
  return set(std::move(next));
}

bool StatusTracker::started(std::string_view ip, std::string_view mac, std::int64_t now) {
  // Nothing is taken over from the former status, AddressSince included: a change of address noted
  // before this start is forgotten.
  DaemonStatus next;
  next.Kind = StatusKind::Starting;
  next.Since = now;
  next.IP = harmlessLine(ip, kMessageBytes);
  next.MAC = harmlessLine(mac, kMessageBytes);
  return set(std::move(next));
}

bool StatusTracker::addressChanged(std::string_view ip, std::string_view mac, std::int64_t now) {
  // Starts from a copy, since a new address does not end the present state: kind, start time and
  // login count stay.
  DaemonStatus next = status_;
  next.IP = harmlessLine(ip, kMessageBytes);
  next.MAC = harmlessLine(mac, kMessageBytes);
  // Compares after harmlessLine because the stored values went through it too. Raw input that it
  // alters would differ each time and keep moving AddressSince forward.
  if (next.IP == status_.IP && next.MAC == status_.MAC) return false;
  next.AddressSince = now;
  return set(std::move(next));
}

bool StatusTracker::probed(bool online, std::int64_t now) {
  if (online) return become(StatusKind::Online, now);
  // The first failed probe only opens the outage. A failed probe later on matters only once a
  // login has been answered, as in probed(false), loginDone with an answer, probed(false).
  if (status_.Kind != StatusKind::Offline) return become(StatusKind::Offline, now);
  // The portal answered the last login, and still the internet does not:
  // the login did not work, whatever the answer says.
  if (status_.Last != LoginKind::Answered || status_.AnswerFailed) return false;
  // Changes nothing but the flag, so the answer and the login count stay for the texts to quote.
  DaemonStatus next = status_;
  next.AnswerFailed = true;
  return set(std::move(next));
}

bool StatusTracker::loginDone(const http::FetchResult& result, std::int64_t now) {
  // Makes sure the count below belongs to an outage even if the state was another one. If the
  // daemon is offline already this does nothing, and the logins add up.
  become(StatusKind::Offline, now);
  DaemonStatus next = status_;
  ++next.Logins;
  // Cleared for both outcomes, so that a request that fails after an answered one does not show
  // the older answer, nor an answer the older error.
  next.HTTPStatus = 0;
  next.Answer.clear();
  next.Error.clear();
  next.Advice.clear();
  if (result.Outcome == http::Stage::Answered) {
    next.Last = LoginKind::Answered;
    next.HTTPStatus = result.Status;
    // Masking must come before the cut. If harmlessLine cut a password in half first, the half
    // left over would no longer match the secret and would be shown.
    next.Answer = harmlessLine(redact_(result.Body), kAnswerBytes);
  } else {
    next.Last = LoginKind::Failed;
    next.Error = harmlessLine(redact_(result.Error), kAnswerBytes);
    // Picked by the kind of error, not by its text; some kinds have no advice, and the field then
    // stays empty.
    next.Advice = requestAdvice(result.Kind);
  }
  return set(std::move(next));
}

bool StatusTracker::quiet(std::int64_t now, const std::function<std::int64_t()>& quietUntil) {
  // Repeated calls within the quiet period end here, before quietUntil is called, so the end time
  // is worked out once on entry.
  if (status_.Kind == StatusKind::Quiet) return false;
  become(StatusKind::Quiet, now);
  DaemonStatus next = status_;
  next.QuietUntil = quietUntil();
  set(std::move(next));
  // Entering the state was a change in itself, whatever set() made of the end time, so its result
  // is not used.
  return true;
}

bool StatusTracker::startFailed(StatusKind kind, std::string_view message, std::int64_t now) {
  // Starts from defaults: logins and answers of an earlier run are not kept in a start failure.
  DaemonStatus next;
  next.Kind = kind;
  // Masked before it is cut, as in loginDone, and before the comparison below, which is with a
  // stored message that went the same way.
  next.Message = harmlessLine(redact_(message), kMessageBytes);
  if (kind == StatusKind::Fault || kind == StatusKind::Paused) {
    // Reads the message as it came, not the masked one: a very short secret could mask part of a
    // phrase that faultCause looks for.
    next.Cause = faultCause(message);
    next.Advice = startAdvice(next.Cause, place_);
    // Gone since start: the pair it had stays known.
    next.IP = status_.IP;
    next.MAC = status_.MAC;
    next.AddressSince = status_.AddressSince;
  }
  // The same fault again (a service that starts again) has lasted since.
  next.Since = status_.Kind == kind && status_.Message == next.Message ? status_.Since : now;
  // The same kind and message again keep the old Since, so the copy equals the stored status and
  // the caller hears that nothing changed.
  return set(std::move(next));
}

bool StatusTracker::waiting(std::string_view message, std::int64_t now) {
  return startFailed(StatusKind::Waiting, message, now);
}

bool StatusTracker::refused(std::string_view message, std::int64_t now) {
  return startFailed(StatusKind::Refused, message, now);
}

bool StatusTracker::fault(std::string_view message, std::int64_t now) {
  return startFailed(StatusKind::Fault, message, now);
}

bool StatusTracker::paused(std::string_view message, std::int64_t now) {
  return startFailed(StatusKind::Paused, message, now);
}

// Advice for a login request that got no answer. An empty result makes outageText leave out the
// colon and the advice.
std::string requestAdvice(http::ErrorKind kind) {
  switch (kind) {
    case http::ErrorKind::Timeout:
      return "认证服务器没有及时回答：这台机器可能不在校园网里，或者认证服务器正忙";
    case http::ErrorKind::CannotConnect:
      return "连不上认证服务器：这台机器可能不在校园网里，或者网线、Wi-Fi 还没有连上";
    case http::ErrorKind::NameUnknown:
      return "找不到服务器的名字：网络还没有连上，或者代理的名字写错了";
    case http::ErrorKind::Broken:
      return "连接中途断了：网络不稳定，下一次会再试";
    case http::ErrorKind::None:
    case http::ErrorKind::Other:
    case http::ErrorKind::Abandoned:
      break;
  }
  return {};
}

// Recognises a cause by the wording of the message, so the phrases here must match the texts that
// report these faults. A reworded message falls through to Other, which has no advice and for
// which waitingMends says no.
FaultCause faultCause(std::string_view fault) {
  const auto has = [&](std::string_view part) { return fault.find(part) != std::string_view::npos; };
  if (fault.starts_with("获取本机IP失败") || fault.starts_with("获取本机MAC失败")) {
    return FaultCause::NoNetwork;
  }
  if (fault.starts_with("无法让请求从网卡")) return FaultCause::BindRefused;
  // The four adapter causes share this phrase and are told apart by the rest. A message that
  // begins with 找不到 and holds the phrase, without the loopback words, gives AdapterMissing.
  if (has("Interface 指定的网卡")) {
    if (has("是回环网卡")) return FaultCause::AdapterLoopback;
    if (fault.starts_with("找不到")) return FaultCause::AdapterMissing;
    if (has("没有启用或没有连接")) return FaultCause::AdapterDown;
    if (has("没有 IPv4 地址")) return FaultCause::AdapterNoIPv4;
  }
  return FaultCause::Other;
}

// True for causes that can pass by themselves once a cable, an adapter or an address is back. The
// others need a change of settings, kernel or permissions, so trying again would meet the same
// fault.
bool waitingMends(FaultCause cause) {
  switch (cause) {
    case FaultCause::NoNetwork:
    case FaultCause::AdapterMissing:
    case FaultCause::AdapterDown:
    case FaultCause::AdapterNoIPv4:
      return true;
    case FaultCause::None:
    case FaultCause::AdapterLoopback:
    case FaultCause::BindRefused:
    case FaultCause::Other:
      break;
  }
  return false;
}

std::string startAdvice(FaultCause cause, SettingsPlace place) {
  // A router has its own wording throughout and returns within this branch, so advice about
  // config.txt or containers never reaches it.
  if (place == SettingsPlace::Router) {
    // The init script names the network's device in Interface=: what is
    // wrong is the login's network, or its link.
    constexpr std::string_view kNetwork = "这个登录的“网络”（LuCI“设置”里的“网络”，uci 的 interface）";
    switch (cause) {
      case FaultCause::NoNetwork:
      case FaultCause::AdapterNoIPv4:
        return std::string(kNetwork) + "还没有 IPv4 地址：它连上后会自动再启动";
      case FaultCause::AdapterMissing:
        return std::string(kNetwork) + "的网卡不在了：它回来后会自动再启动";
      case FaultCause::AdapterDown:
        return std::string(kNetwork) + "的网卡没有连接：接好网线后会自动再启动";
      case FaultCause::AdapterLoopback:
        return std::string(kNetwork) + "选的是本机回环：请选连着校园网的那个网络";
      case FaultCause::BindRefused:
        return "这台路由器的内核不让请求从指定的网卡发出：请换用 Linux 5.7 以后的固件";
      case FaultCause::None:
      case FaultCause::Other:
        break;
    }
    return {};
  }
  // Decides only who has to change what: with settings from the environment the container must be
  // created anew, otherwise config.txt is edited. Causes that a cable or an address cures read the
  // same for both.
  const bool env = place == SettingsPlace::Environment;
  switch (cause) {
    case FaultCause::NoNetwork: return "还没有联网：连上网络后会自动再试";
    case FaultCause::AdapterMissing:
      return env ? "插上这块网卡，或者改正 TIDEWELL_INTERFACE（网卡的名字或 MAC）后重新创建容器"
                 : "插上这块网卡，或者改正 config.txt 里的 Interface=（网卡的名字或 MAC）；之后会自动再试";
    case FaultCause::AdapterDown: return "接上网线或连上 Wi-Fi，之后会自动再试";
    case FaultCause::AdapterNoIPv4: return "这块网卡还没有拿到地址：连上网络后会自动再试";
    case FaultCause::AdapterLoopback:
      return env ? "TIDEWELL_INTERFACE 请写连着校园网的那块网卡，然后重新创建容器"
                 : "请在 config.txt 的 Interface= 写连着校园网的那块网卡，改好后会自动重新开始";
    case FaultCause::BindRefused:
      return env ? "需要 Linux 5.7 或更新的内核，或者给容器 NET_RAW 权限（--cap-add NET_RAW）；"
                   "也可以不设 TIDEWELL_INTERFACE"
                 : "等待解决不了：请升级内核，或者给服务 CAP_NET_RAW 权限，然后重新启动服务；"
                   "也可以去掉 config.txt 里的 Interface=，改好后会自动重新开始";
    // No advice to give; ownText then leaves out the sentence after the message.
    case FaultCause::None:
    case FaultCause::Other:
      break;
  }
  return {};
}

std::string timeText(std::int64_t at, const LocalClock& local) {
  std::string text = stampText(local(at));
  // Drops the last character of the stamp for use within a sentence. pop_back needs a string that
  // is not empty, so this relies on stampText giving at least one character.
  text.pop_back();
  return text;
}

// The view points to literals and does not depend on `s`. The branches for an outage mirror those
// of outageText; change both together, or title and text will disagree.
std::string_view statusTitle(const DaemonStatus& s) {
  switch (s.Kind) {
    case StatusKind::Starting: return "正在检测外网";
    case StatusKind::Online: return "外网正常";
    case StatusKind::Offline:
      switch (s.Last) {
        case LoginKind::None: return "断网，正在登录";
        case LoginKind::Failed: return "断网，登录请求没有送到";
        case LoginKind::Answered:
          if (!s.AnswerFailed) return "断网，已发送登录请求";
          return answerReading(s.Answer) == AnswerReading::LoggedIn ? "仍然断网：认证服务器说已经登录"
                                                                  : "仍然断网：登录没有成功";
      }
      break;
    case StatusKind::Quiet: return "学生模式：禁网时段";
    case StatusKind::Waiting: return "等待设置";
    case StatusKind::Refused: return "设置有误";
    case StatusKind::Fault: return "启动失败";
    case StatusKind::Paused: return "等待网络";
  }
  return {};
}

std::string statusText(const DaemonStatus& s, const LocalClock& local) {
  if (s.Kind == StatusKind::Offline) {
    // The strings built here live until the call has returned, long enough for the views
    // outageText takes of them.
    return outageText(s, local,
                      "认证服务器回答 HTTP " + std::to_string(s.HTTPStatus) + "：" + s.Answer,
                      "（" + s.Error + "）");
  }
  return ownText(s, local);
}

std::string publicStatusText(const DaemonStatus& s, const LocalClock& local,
                             std::string_view logPlace) {
  // Names the HTTP status but points to the log for the answer and the error instead of quoting
  // them. In the other states the text is the same as statusText's, message included.
  if (s.Kind == StatusKind::Offline) {
    const std::string see = "见日志：" + std::string(logPlace);
    return outageText(s, local,
                      "认证服务器回答 HTTP " + std::to_string(s.HTTPStatus) + "（回答的内容" + see +
                          "）",
                      "（原因" + see + "）");
  }
  return ownText(s, local);
}

std::string systemdStatus(std::string_view text) {
  std::string out = "STATUS=";
  for (const char c : text) {
    if (c == '\\') out += '\\';
    // Assignments in a notification to systemd are separated by newlines, so one inside the text
    // would end STATUS= early. A backslash comes out twice, once from the line above and once
    // here.
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

// Words of refusal are looked for first and win when both sorts occur: "login failed, already
// online" is a Refusal. An answer with neither is Unknown, which the status texts treat like a
// refusal.
AnswerReading answerReading(std::string_view answer) {
  // The portal's words for a login it refuses (its ret_code 1 and the like)
  // and for one it took or had taken before (ret_code 2: already online).
  if (holdsAny(answer, {"错误", "失败", "不存在", "不正确", "欠费", "停机", "冻结", "禁用", "禁止",
                        "锁定", "过期", "不允许", "无效", "error", "fail", "invalid", "incorrect",
                        "wrong", "denied"})) {
    return AnswerReading::Refusal;
  }
  if (holdsAny(answer, {"认证成功", "登录成功", "已经在线", "已在线", "\"result\":1", "\"result\":\"1\"",
                        "ret_code\":2", "success", "already online"})) {
    return AnswerReading::LoggedIn;
  }
  return AnswerReading::Unknown;
}

bool healthy(const DaemonStatus& s, std::int64_t now, std::int64_t unhealthyAfter) {
  switch (s.Kind) {
    case StatusKind::Starting:
    case StatusKind::Online:
    case StatusKind::Quiet:
      return true;
    case StatusKind::Offline:
      // Measured from the start of the outage, which further logins do not move. With Since 1000
      // and a limit of 300, 1299 is still healthy and 1300 is not.
      return now - s.Since < unhealthyAfter;
    case StatusKind::Waiting:
    case StatusKind::Refused:
    case StatusKind::Fault:
    case StatusKind::Paused:
      // These kinds count as unhealthy at once, without a time of grace: the daemon is not doing
      // its work in them.
      break;
  }
  return false;
}

Health containerHealth(const std::optional<DaemonStatus>& status, std::int64_t touchedAt,
                       std::int64_t now, const LocalClock& local, std::int64_t unhealthyAfter,
                       std::int64_t stuckAfter) {
  if (!status) return {false, "还没有状态：守护程序还没有开始工作"};
  const std::string text = publicStatusText(*status, local, "docker logs 或 podman logs");
  // Checked before the state itself, because a daemon that hangs leaves its last status behind,
  // and that may well say online. A silence of exactly stuckAfter seconds still passes.
  if (now - touchedAt > stuckAfter) {
    return {false, "没有响应：守护程序从 " + timeText(touchedAt, local) + " 起没有动静（超过 " +
                       std::to_string(stuckAfter) + " 秒），可能卡住了；最后的状态：" + text};
  }
  return {healthy(*status, now, unhealthyAfter), text};
}

std::string statusFileText(const DaemonStatus& s, const LocalClock& local) {
  std::string out;
  // Writes one key=value line. Line ends within a value become blanks, or the rest of the value
  // would be read as a line of its own; an '=' in it does no harm, as the reader splits right
  // after the key.
  const auto put = [&](std::string_view key, std::string_view value) {
    out.append(key);
    out += '=';
    // Every value is one line already; a reader's parse must hold anyway.
    for (const char c : value) out += c == '\n' || c == '\r' ? ' ' : c;
    out += '\n';
  };
  // parseStatusFile accepts this version only. Change both sides together when the format changes.
  put("version", "1");
  put("kind", nameOf(kKindNames, s.Kind));
  // Title, text and since_text are made for readers of the file; parseStatusFile ignores them, as
  // they can be made again from the other fields.
  put("title", statusTitle(s));
  put("text", statusText(s, local));
  put("since", std::to_string(s.Since));
  put("since_text", timeText(s.Since, local));
  put("logins", std::to_string(s.Logins));
  put("last", nameOf(kLoginNames, s.Last));
  put("http_status", std::to_string(s.HTTPStatus));
  put("answer", s.Answer);
  put("answer_failed", s.AnswerFailed ? "1" : "0");
  put("error", s.Error);
  put("advice", s.Advice);
  put("quiet_until", std::to_string(s.QuietUntil));
  put("message", s.Message);
  put("cause", nameOf(kCauseNames, s.Cause));
  put("ip", s.IP);
  put("mac", s.MAC);
  put("address_since", std::to_string(s.AddressSince));
  return out;
}

std::string statusFileValue(std::string_view text, std::string_view key) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t lf = text.find('\n', pos);
    // The last line may lack its line feed. pos then becomes one past the size, which ends the
    // loop.
    if (lf == std::string_view::npos) lf = text.size();
    const std::string_view line = text.substr(pos, lf - pos);
    pos = lf + 1;
    // The longer size makes sure there is a character after the key, and the '=' keeps a key from
    // matching a longer one: "since" does not take the line "since_text=...". The first matching
    // line wins.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return std::string(line.substr(key.size() + 1));
    }
  }
  // A missing key looks the same as an empty value. For numbers that is enough, since number()
  // rejects empty text.
  return {};
}

std::optional<DaemonStatus> parseStatusFile(std::string_view text) {
  const auto value = [&](std::string_view key) { return statusFileValue(text, key); };
  if (value("version") != "1") return std::nullopt;
  const std::optional<StatusKind> kind = valueOf(kKindNames, value("kind"));
  const std::optional<LoginKind> last = valueOf(kLoginNames, value("last"));
  const std::optional<std::int64_t> since = number(value("since"));
  const std::optional<std::int64_t> logins = number(value("logins"));
  const std::optional<std::int64_t> status = number(value("http_status"));
  const std::optional<std::int64_t> until = number(value("quiet_until"));
  const std::optional<std::int64_t> changed = number(value("address_since"));
  // One unknown word or malformed number rejects the whole file, so no half-filled status is
  // returned. A negative login count is refused because the cast to unsigned below would turn it
  // into a huge one.
  if (!kind || !last || !since || !logins || *logins < 0 || !status || !until || !changed) {
    return std::nullopt;
  }
  DaemonStatus s;
  s.Kind = *kind;
  s.Since = *since;
  s.Logins = static_cast<std::uint64_t>(*logins);
  s.Last = *last;
  s.HTTPStatus = static_cast<int>(*status);
  s.Answer = value("answer");
  s.AnswerFailed = value("answer_failed") == "1";
  s.Error = value("error");
  s.Advice = value("advice");
  s.QuietUntil = *until;
  s.Message = value("message");
  // More lenient than kind and last: an unknown cause becomes Other and the rest of the status
  // stays usable.
  s.Cause = valueOf(kCauseNames, value("cause")).value_or(FaultCause::Other);
  s.IP = value("ip");
  s.MAC = value("mac");
  s.AddressSince = *changed;
  return s;
}
