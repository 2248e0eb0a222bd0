#include "setup/form.h"

#include <optional>
#include <vector>

#include "config/config_file.h"
#include "setup/settings.h"
#include "status/redact.h"
#include "util/text.h"

namespace {

constexpr std::size_t kLogLinesShown = 12;
constexpr std::size_t kLongLineShown = 2048;  // bytes of the end of a line longer than the tail

// What the window never shows: the account and the password, in every
// form a portal may echo them in (lines an older version logged unmasked).
std::string masked(std::string text, const Redactor& redact) {
  if (text.find("用户: ") != std::string::npos && text.find("用户: ******") == std::string::npos) {
    text = text.substr(0, text.find("用户: ")) + "用户: ******";
  }
  return redact(text);
}

std::string logBoxTextWith(std::string_view logTail, bool cut, const Redactor& redact) {
  std::string_view tail = logTail;
  if (cut) {
    const std::size_t lf = tail.find('\n');
    if (lf != std::string_view::npos && lf + 1 < tail.size()) {
      tail.remove_prefix(lf + 1);  // the line the tail began inside of
    } else {
      // One line longer than the whole tail: its end, shortened.
      std::size_t from = tail.size() > kLongLineShown ? tail.size() - kLongLineShown : 0;
      while (from < tail.size() && (static_cast<unsigned char>(tail[from]) & 0xC0) == 0x80) ++from;
      return "…" + masked(harmlessLines(tail.substr(from)), redact);
    }
  }
  const std::string clean = harmlessLines(tail);
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < clean.size();) {
    std::size_t lf = clean.find('\n', pos);
    if (lf == std::string::npos) lf = clean.size();
    lines.push_back(std::string_view(clean).substr(pos, lf - pos));
    pos = lf + 1;
  }
  std::string out;
  const std::size_t from = lines.size() > kLogLinesShown ? lines.size() - kLogLinesShown : 0;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!out.empty()) out += "\r\n";
    out += masked(std::string(lines[i]), redact);
  }
  return out;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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
  text = withKey(text, "Router_IP", form.RouterMode ? form.RouterIP : "");
  text = withKey(text, "Router_MAC", form.RouterMode ? macForConfig(form.RouterMAC) : "");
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

std::string macForConfig(std::string_view typed) {
  const std::string_view mac = trimSpace(typed);
  std::string digits;
  for (const char c : mac) {
    if (isHex(c)) {
      digits += c;
    } else if (c != ':' && c != '-' && c != '.') {
      return std::string(typed);
    }
  }
  // Separators only between whole pairs (or groups of four, as some switches
  // print it), or none at all.
  const bool spelled = mac.size() == 12 || mac.size() == 17 || mac.size() == 14;
  if (digits.size() != 12 || !spelled) return std::string(typed);
  std::string out;
  for (std::size_t i = 0; i < 12; i += 2) {
    if (!out.empty()) out += ':';
    out.append(digits, i, 2);
  }
  return out;
}

std::string logBoxText(std::string_view logTail, bool cut, const std::vector<std::string>& secrets) {
  return logBoxTextWith(logTail, cut, Redactor(secrets));
}

StatusView statusView(ServiceState service, const Face& face, std::string_view logTail,
                      bool cut, const std::vector<std::string>& secrets) {
  const Redactor redact(secrets);
  StatusView view;
  view.State = "服务：" + std::string(serviceStateText(service));
  // The daemon's text is one harmless line already; what else may have
  // set the value is not trusted to be.
  view.Activity = replaceAll(masked(harmlessLines(face.Text), redact), "\n", "\r\n");
  if (!face.Advice.empty()) view.Activity += "\r\n" + face.Advice;
  view.Log = logBoxTextWith(logTail, cut, redact);
  return view;
}

std::string saveNote(std::string_view message, std::int64_t savedAt,
                     const std::optional<DaemonStatus>& status) {
  if (status && status->Since >= savedAt) return {};
  return std::string(message);
}
