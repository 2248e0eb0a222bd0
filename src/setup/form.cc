/*
 * Translates between config.txt's text and the settings window's fields, and turns the service's
 * state and the end of its log into the status area. For a save, checkForm parses the text that
 * configTextForForm makes. For the status, logLines splits the log, lastActivity walks it from the
 * newest line up until activityAt recognises one, and statusView words the result. activityAt
 * matches the daemon's log lines by their opening words, so rewording one of them there means
 * changing it here too.
 */
#include "setup/form.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "config/config_file.h"
#include "setup/settings.h"
#include "util/service_rules.h"
#include "util/text.h"

namespace {

constexpr std::size_t kStampSize = 20;  // "2026-12-15 08:00:01 "
constexpr std::size_t kLogLinesShown = 12;
constexpr std::size_t kAnswerShown = 160;  // bytes of a portal's answer in the status

struct LogLine {
  Stamp At;
  std::string_view Text;
};

std::optional<Stamp> stampOf(std::string_view line) {
  if (line.size() < kStampSize) return std::nullopt;
  Stamp t;
  int* fields[] = {&t.Year, &t.Month, &t.Day, &t.Hour, &t.Minute, &t.Second};
  const std::size_t at[] = {0, 5, 8, 11, 14, 17};
  const std::size_t width[] = {4, 2, 2, 2, 2, 2};
  for (int i = 0; i < 6; ++i) {
    int n = 0;
    for (std::size_t k = at[i]; k < at[i] + width[i]; ++k) {
      if (line[k] < '0' || line[k] > '9') return std::nullopt;
      n = n * 10 + (line[k] - '0');
    }
    *fields[i] = n;
  }
  // Writing the stamp out again and comparing also checks the separators and the blank at the end:
  // "2026-12-15T08:00:01 " has its digits in place but fails here.
  if (stampText(t) != line.substr(0, kStampSize)) return std::nullopt;
  return t;
}

// The log's whole, stamped lines, oldest first.
std::vector<LogLine> logLines(std::string_view tail) {
  std::vector<LogLine> out;
  for (std::size_t pos = 0; pos < tail.size();) {
    const std::size_t lf = tail.find('\n', pos);
    if (lf == std::string_view::npos) break;
    const std::string_view line = tail.substr(pos, lf - pos);
    pos = lf + 1;
    // A tail that starts in the middle of a line yields a first piece without a stamp, which is
    // dropped here.
    if (const std::optional<Stamp> t = stampOf(line)) out.push_back({*t, line.substr(kStampSize)});
  }
  return out;
}

// "12:00:03" today, "12-14 12:00:03" on another day.
std::string when(const Stamp& t, const Stamp& now) {
  char buffer[32];
  if (t.Year == now.Year && t.Month == now.Month && t.Day == now.Day) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d-%02d %02d:%02d:%02d", t.Month, t.Day, t.Hour,
                  t.Minute, t.Second);
  }
  return buffer;
}

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  // An empty string is found at every position, so the loop below would never end.
  if (what.empty()) return text;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// What the window never shows: the account and the password (a portal may
// echo either in its answer). Too short a value would mask half the text.
std::string masked(std::string text, const std::vector<std::string>& secrets) {
  // Hidden whole, whatever the secrets are, so an account that has since been changed does not
  // show either.
  if (text.starts_with("用户: ")) return "用户: ******";
  // The longest first: one secret may hold another.
  std::vector<std::string> order = secrets;
  // With "220915" masked before "2209150318", "******0318" would be left.
  std::sort(order.begin(), order.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : order) {
    if (secret.size() >= 3) text = replaceAll(std::move(text), secret, "******");
  }
  return text;
}

std::string shortened(std::string_view text) {
  if (text.size() <= kAnswerShown) return std::string(text);
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where that
  // character starts: one lying at bytes 159 to 161 goes entirely, and 159 bytes stay.
  std::size_t cut = kAnswerShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // UTF-8
  return std::string(text.substr(0, cut)) + "…";
}

// None means that a line says nothing by itself and tells lastActivity to look further up.
enum class Kind { None, Started, Quiet, LoggedIn, LoginFailed, Waiting, Fault };

struct Activity {
  Kind What = Kind::None;
  std::string Text;
  Stamp At;
};

// What line i of `lines` (and those after it, for a login's answer) say the
// daemon did.
Activity activityAt(const std::vector<LogLine>& lines, std::size_t i) {
  const std::string_view text = lines[i].Text;
  const Stamp at = lines[i].At;
  const auto after = [&](std::size_t k, std::string_view head) -> std::optional<std::string_view> {
    if (i + k < lines.size() && lines[i + k].Text.starts_with(head)) {
      return lines[i + k].Text.substr(head.size());
    }
    return std::nullopt;
  };
  if (text.starts_with(kWaitingHead)) {
    std::string_view why = text.substr(kWaitingHead.size());
    why = why.substr(0, why.find("。请在"));
    return {Kind::Waiting, "等待设置：" + std::string(why), at};
  }
  if (text.starts_with("🌙 ")) return {Kind::Quiet, "学生模式的禁网时段，暂停登录", at};
  if (text.starts_with("✅ 守护进程启动")) return {Kind::Started, "已启动", at};
  if (text.starts_with("⚠️ 检测到断网")) {
    if (const auto status = after(1, "✅ 已发送登录请求（HTTP状态码: ")) {
      std::string code(status->substr(0, status->find("）")));
      const std::string body(after(2, "响应内容: ").value_or(""));
      return {Kind::LoggedIn, "检测到断网，已重新登录：认证服务器回答 HTTP " + code + "：" +
                                  shortened(body), at};
    }
    if (const auto failed = after(1, "❌ 登录请求失败: ")) {
      return {Kind::LoginFailed, "检测到断网，登录失败：" + std::string(*failed), at};
    }
    if (const auto failed = after(1, "❌ 读取响应体失败: ")) {
      return {Kind::LoginFailed, "检测到断网，读不到认证服务器的回答：" + std::string(*failed), at};
    }
    return {Kind::LoginFailed, "检测到断网，正在登录", at};
  }
  // A login's outcome belongs to the outage line before it.
  for (const std::string_view part : {"✅ 已发送登录请求", "响应内容: ", "❌ 登录请求失败: ",
                                      "❌ 读取响应体失败: "}) {
    // None sends lastActivity on up to the outage line, which reads its outcome from the lines
    // below. This has to come before the test for "❌ ", or a failed login would pass for a failed
    // start.
    if (text.starts_with(part)) return {};
  }
  constexpr std::string_view kWrong = "❌ 错误: ", kFailed = "❌ ";
  // "❌ 错误: " also starts with "❌ ", so the longer head is tested first.
  if (text.starts_with(kWrong)) {
    return {Kind::Fault, "设置有误：" + std::string(text.substr(kWrong.size())), at};
  }
  if (text.starts_with(kFailed)) {
    return {Kind::Fault,
            "启动失败：" + std::string(text.substr(kFailed.size())) + "（服务会在 15 秒后再试）", at};
  }
  return {};
}

// The last thing the daemon did, by the log's lines; a run of repeats
// counts as its group, last seen when its report says.
Activity lastActivity(const std::vector<LogLine>& lines) {
  constexpr std::string_view kReport = "🔁 前面的 ";
  for (std::size_t i = lines.size(); i-- > 0;) {
    std::string_view text = lines[i].Text;
    if (text.starts_with(kReport)) {
      // "🔁 前面的 N 行又重复了 K 次（A 至 B）": the group stands above it.
      text.remove_prefix(kReport.size());
      // atoi stops at the first character that is not a digit: "2 行又…" gives 2, and text without a
      // number gives 0, which is turned away below.
      const std::size_t n = static_cast<std::size_t>(std::atoi(std::string(text).c_str()));
      const std::size_t to = text.find(" 至 ");
      // The group stands above the reports of its run; what it did last
      // counts, as of the last repeat.
      std::size_t first = i;
      while (first > 0 && lines[first - 1].Text.starts_with(kReport)) --first;
      // With n greater than first, the group began before the tail did; the walk then goes on with
      // the older lines.
      if (n == 0 || n > first || to == std::string_view::npos) continue;
      for (std::size_t k = first; k-- > first - n;) {
        Activity a = activityAt(lines, k);
        if (a.What == Kind::None) continue;
        // " 至 " takes 5 bytes in UTF-8, the stamp after it 19; stampOf wants the blank behind it
        // as well. If it cannot be read, the line's own time stays.
        if (const std::optional<Stamp> last = stampOf(std::string(text.substr(to + 5, 19)) + " ")) {
          a.At = *last;
        }
        return a;
      }
      continue;
    }
    Activity a = activityAt(lines, i);
    if (a.What != Kind::None) return a;
  }
  return {};
}

}  // namespace

SettingsForm formFromConfigText(std::string_view text) {
  const Config cfg = scanConfigText(text);
  SettingsForm form;
  form.User = cfg.User;
  form.Password = cfg.Password;
  form.Carrier = cfg.NetType;
  // An empty Net_Type matches the first choice, so it shows as 校园网; a value outside the list stays
  // as written.
  for (const CarrierChoice& c : kCarriers) {
    if (asciiLower(cfg.NetType) == c.Value) form.Carrier = c.Label;
  }
  form.StudentMode = cfg.StudentMode;
  form.RouterMode = !cfg.RouterIP.empty() && !cfg.RouterMAC.empty();
  form.RouterIP = cfg.RouterIP;
  form.RouterMAC = cfg.RouterMAC;
  return form;
}

std::string carrierValue(std::string_view carrier) {
  for (const CarrierChoice& c : kCarriers) {
    if (carrier == c.Label) return std::string(c.Value);
  }
  return std::string(trimSpace(carrier));
}

std::string configTextForForm(const SettingsForm& form, std::string_view existing) {
  std::string text = existing.empty() ? std::string(configTemplate()) : std::string(existing);
  text = withKey(text, "User", form.User);
  text = withKey(text, "Password", form.Password);
  text = withKey(text, "Net_Type", carrierValue(form.Carrier));
  text = withKey(text, "Student_Mode", form.StudentMode ? "1" : "0");
  // formFromConfigText takes two filled router fields for router mode, so values left behind in
  // local mode would switch it on at the next reading.
  text = withKey(text, "Router_IP", form.RouterMode ? form.RouterIP : "");
  text = withKey(text, "Router_MAC", form.RouterMode ? form.RouterMAC : "");
  return text;
}

Result<Config> checkForm(const SettingsForm& form, std::string_view existing) {
  const struct {
    const char* Name;
    const std::string& Value;
  } fields[] = {{"账号", form.User},
                {"密码", form.Password},
                {"路由器 IP", form.RouterIP},
                {"路由器 MAC", form.RouterMAC}};
  for (const auto& f : fields) {
    // Comes before the text is built: a line break inside a value would start a new line of
    // config.txt, which could be read as another key.
    if (!fitsConfig(f.Value)) {
      return fail(std::string("错误：") + f.Name + "的开头和结尾不能有空格，中间不能换行");
    }
  }
  Result<Config> read = parseConfigText(configTextForForm(form, existing));
  if (!read) return read;
  // The text cannot show this: router mode with both fields empty writes the same lines as local
  // mode. An error of the parser, such as a missing account, comes first.
  if (form.RouterMode && (form.RouterIP.empty() || form.RouterMAC.empty())) {
    return fail("错误：必须同时提供ip和mac参数，两者缺一不可");
  }
  return read;
}

std::string_view serviceStateText(ServiceState state) {
  switch (state) {
    case ServiceState::NotInstalled: return "未安装";
    case ServiceState::Stopped: return "已停止";
    case ServiceState::Starting: return "正在启动";
    case ServiceState::Running: return "运行中";
    case ServiceState::Stopping: return "正在停止";
    case ServiceState::Unknown: break;
  }
  return "无法查询";
}

StatusView statusView(ServiceState state, std::string_view logTail, const Stamp& now,
                      const std::vector<std::string>& secrets, std::string_view settingsProblem) {
  StatusView view;
  view.State = "服务：" + std::string(serviceStateText(state));
  const std::vector<LogLine> lines = logLines(logTail);
  const Activity last = lastActivity(lines);
  const bool fresh = stampSeconds(now) - stampSeconds(last.At) <= kActivityFresh;
  if (!settingsProblem.empty() &&
      (state == ServiceState::Running || state == ServiceState::Starting)) {
    view.Activity = "等待设置：" + std::string(settingsProblem);
  } else switch (last.What) {
    case Kind::None:
      view.Activity = "日志里还没有记录";
      break;
    case Kind::Started:
    case Kind::Quiet:
    case Kind::LoggedIn:
    case Kind::LoginFailed:
      // While the internet answers the daemon writes nothing: an old last
      // line of a running service means it has answered since.
      if (state == ServiceState::Running && (last.What == Kind::Started || !fresh)) {
        // A start counts at whatever age: an outage after it would be a newer line and would have
        // been found first.
        view.Activity = "外网正常（" + when(last.At, now) + " " + last.Text + "，之后没有断网）";
      } else {
        view.Activity = when(last.At, now) + " " + last.Text;
      }
      break;
    case Kind::Waiting:
    case Kind::Fault:
      view.Activity = when(last.At, now) + " " + last.Text;
      break;
  }
  view.Activity = masked(view.Activity, secrets);
  // The subtraction is made just when it cannot wrap below zero: 22 lines start at 10, 5 lines at
  // 0.
  const std::size_t from = lines.size() > kLogLinesShown ? lines.size() - kLogLinesShown : 0;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!view.Log.empty()) view.Log += "\r\n";
    // Just the text is masked, so a secret such as "2026" leaves the stamp whole.
    view.Log += stampText(lines[i].At) + masked(std::string(lines[i].Text), secrets);
  }
  return view;
}
