#include "container/settings.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "util/text.h"

namespace {

// Uses the trim the config parser uses, so an accepted value loses nothing to it when read back;
// an empty one passes.
bool writable(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos && trimSpace(value) == value;
}

// The result must be exactly "1" or "0", as the parser takes only "1" for on: "Yes" becomes "1",
// unset or empty "0".
Result<std::string> studentMode(const std::optional<std::string>& value) {
  if (!value) return std::string("0");
  const std::string v = asciiLower(*value);
  if (v == "1" || v == "true" || v == "yes" || v == "on") return std::string("1");
  if (v == "0" || v == "false" || v == "no" || v == "off" || v.empty()) return std::string("0");
  return fail("TIDEWELL_STUDENT_MODE 只能是 1 或 0（也可以写 true、false）");
}

}  // namespace

SettingsSource settingsSource(const ContainerEnv& env, bool dataFolderHasConfig) {
  // Tests whether a variable is set, not its content: even an empty one makes a mounted config.txt
  // be passed over.
  const bool any = env.User || env.Password || env.PasswordFile || env.NetType ||
                   env.StudentMode || env.RouterIP || env.RouterMAC || env.Interface;
  if (any) return SettingsSource::Environment;
  return dataFolderHasConfig ? SettingsSource::DataFolder : SettingsSource::None;
}

Result<std::string> passwordFromFile(std::string_view content) {
  if (content.size() > kMaxPasswordFile) {
    return fail("TIDEWELL_PASSWORD_FILE 指向的文件超过 " + std::to_string(kMaxPasswordFile) +
                " 字节，不会是密码：请检查挂载的是不是密码文件");
  }
  if (content.ends_with("\r\n")) {
    content.remove_suffix(2);
  } else if (content.ends_with('\n')) {
    content.remove_suffix(1);
  }
  return std::string(content);
}

Result<std::string> containerConfigText(const ContainerEnv& env,
                                        const std::optional<std::string>& passwordFile) {
  if (env.Password && env.PasswordFile) {
    return fail("TIDEWELL_PASSWORD 和 TIDEWELL_PASSWORD_FILE 只能设置一个");
  }
  const std::string password = passwordFile ? *passwordFile : env.Password.value_or("");
  const Result<std::string> student = studentMode(env.StudentMode);
  if (!student) return std::unexpected(student.error());
  // In config.txt one of them alone means local mode; given here, one alone
  // is a mistake, not a choice.
  if (env.RouterIP.value_or("").empty() != env.RouterMAC.value_or("").empty()) {
    return fail("TIDEWELL_ROUTER_IP 和 TIDEWELL_ROUTER_MAC 必须一起设置（路由器模式），或者都不设置（本机模式）");
  }
  const std::array<std::pair<const char*, std::string>, 7> values = {{
      {"TIDEWELL_USER", env.User.value_or("")},
      {env.PasswordFile ? "TIDEWELL_PASSWORD_FILE" : "TIDEWELL_PASSWORD", password},
      {"TIDEWELL_NET_TYPE", env.NetType.value_or("")},
      {"TIDEWELL_STUDENT_MODE", *student},
      {"TIDEWELL_ROUTER_IP", env.RouterIP.value_or("")},
      {"TIDEWELL_ROUTER_MAC", env.RouterMAC.value_or("")},
      {"TIDEWELL_INTERFACE", env.Interface.value_or("")},
  }};
  for (const auto& [name, value] : values) {
    if (!writable(value)) {
      return fail(std::string(name) + " 的值里有换行，或首尾有空白：config.txt 写不下");
    }
  }
  std::string text = "User=" + values[0].second + "\nPassword=" + values[1].second +
                     "\nNet_Type=" + values[2].second + "\nStudent_Mode=" + values[3].second +
                     "\nRouter_IP=" + values[4].second + "\nRouter_MAC=" + values[5].second + "\n";
  if (!values[6].second.empty()) text += "Interface=" + values[6].second + "\n";
  return text;
}

namespace {

struct Zone {
  std::string_view Name;
  std::string_view Rule;
};

constexpr Zone kZones[] = {
#include "container/zones.inc"
};

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A reader of the POSIX TZ grammar: each step takes what it reads off the
// front of `text`, or returns false.
struct ZoneReader {
  std::string_view text;

  bool number(int min, int max, std::size_t maxDigits) {
    std::size_t n = 0;
    int value = 0;
    while (n < text.size() && n < maxDigits && isDigit(text[n])) value = value * 10 + (text[n++] - '0');
    if (n == 0 || value < min || value > max) return false;
    text.remove_prefix(n);
    return true;
  }
  bool skip(char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
  }
  // "CST", or "<+08>": three characters at least.
  bool name() {
    if (skip('<')) {
      const std::size_t end = text.find('>');
      if (end == std::string_view::npos || end < 3) return false;
      for (const char c : text.substr(0, end)) {
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-') return false;
      }
      text.remove_prefix(end + 1);
      return true;
    }
    std::size_t n = 0;
    while (n < text.size() && isLetter(text[n])) ++n;
    if (n < 3) return false;
    text.remove_prefix(n);
    return true;
  }
  // [+-]hh[:mm[:ss]]; a rule's time may have up to 167 hours.
  bool offset(int maxHours) {
    if (!skip('+')) skip('-');
    if (!number(0, maxHours, 3)) return false;
    for (int part = 0; part < 2 && skip(':'); ++part) {
      if (!number(0, 59, 2)) return false;
    }
    return true;
  }
  // Jn, n or Mm.w.d, then /time.
  bool date() {
    if (skip('J')) {
      if (!number(1, 365, 3)) return false;
    } else if (skip('M')) {
      if (!number(1, 12, 2) || !skip('.') || !number(1, 5, 1) || !skip('.') || !number(0, 6, 1)) {
        return false;
      }
    } else if (!number(0, 365, 3)) {
      return false;
    }
    return !skip('/') || offset(167);
  }
};

}  // namespace

bool isPosixZone(std::string_view text) {
  ZoneReader r{text};
  if (!r.name() || !r.offset(24)) return false;
  if (r.text.empty()) return true;
  if (!r.name()) return false;
  if (!r.text.empty() && r.text.front() != ',' && !r.offset(24)) return false;
  if (r.text.empty()) return true;
  return r.skip(',') && r.date() && r.skip(',') && r.date() && r.text.empty();
}

Result<std::string> containerZone(std::string_view tz) {
  if (tz.empty()) return std::string(kDefaultZone);
  std::string_view name = tz;
  if (name.starts_with(':')) name.remove_prefix(1);
  const auto* end = std::end(kZones);
  const auto* at = std::lower_bound(std::begin(kZones), end, name,
                                    [](const Zone& z, std::string_view n) { return z.Name < n; });
  if (at != end && at->Name == name) return std::string(at->Rule);
  if (isPosixZone(tz)) return std::string(tz);
  return fail("TZ=" + std::string(tz) +
              " 不是认得的时区：请写时区的名字（如 Asia/Shanghai、Asia/Tokyo、Europe/Berlin、UTC），"
              "或 POSIX 格式（如 CST-8、JST-9）；不设置 TZ 就是中国时间");
}
