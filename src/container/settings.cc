/*
 * Turns the container's environment settings into the text of config.txt, and zone names into
 * POSIX TZ strings. The functions work on values already read and touch neither files nor the
 * environment. The caller first asks which source applies, then passes in a secret file's stripped
 * content and gets back text for the daemon's parser, or an error.
 */
#include "container/settings.h"

#include <array>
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

std::string passwordFromFile(std::string_view content) {
  // CRLF is tested first, because the LF branch would also match it and leave the CR behind.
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
  // The indices used below fix this order. The names serve only the error text, so the password
  // row names the variable it came from.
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

std::string posixZone(std::string_view tz) {
  // POSIX offsets count west of UTC as positive, so "CST-8" is eight hours ahead.
  static constexpr std::pair<std::string_view, std::string_view> kZones[] = {
      {"Asia/Shanghai", "CST-8"}, {"Asia/Chongqing", "CST-8"}, {"Asia/Chungking", "CST-8"},
      {"Asia/Harbin", "CST-8"},   {"Asia/Urumqi", "<+06>-6"},  {"PRC", "CST-8"},
      {"Asia/Taipei", "CST-8"},   {"ROC", "CST-8"},            {"Asia/Macau", "CST-8"},
      {"Asia/Macao", "CST-8"},    {"Asia/Hong_Kong", "HKT-8"}, {"Hongkong", "HKT-8"},
  };
  std::string_view name = tz;
  if (name.starts_with(':')) name.remove_prefix(1);
  for (const auto& [zone, posix] : kZones) {
    if (name == zone) return std::string(posix);
  }
  // Returns tz, not name: an unmatched value keeps its leading colon.
  return std::string(tz);
}
