#include "setup/settings.h"

#include <array>
#include <cstdint>
#include <vector>

#include "config/config.h"
#include "util/text.h"

namespace {

struct Field {
  std::string_view Key;        // on the helper's command line
  std::string_view ConfigKey;  // in config.txt
  std::string InstallSettings::*Value;
};

// The order counts twice: parseSetupCommand demands the fields in just this order, and
// mergeSettings appends missing keys in it. A new row also raises the number of fields a command
// must have.
constexpr std::array<Field, 6> kFields{{
    {"USER", "User", &InstallSettings::User},
    {"PASSWORD", "Password", &InstallSettings::Password},
    {"NETTYPE", "Net_Type", &InstallSettings::NetType},
    {"STUDENTMODE", "Student_Mode", &InstallSettings::StudentMode},
    {"ROUTERIP", "Router_IP", &InstallSettings::RouterIP},
    {"ROUTERMAC", "Router_MAC", &InstallSettings::RouterMAC},
}};

}  // namespace

bool fitsConfig(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos && trimSpace(value) == value;
}

std::string withKey(std::string_view text, std::string_view key, std::string_view value) {
  std::string out(text);
  std::size_t found = std::string::npos, foundEnd = 0;
  for (std::size_t pos = 0; pos < out.size();) {
    const std::size_t lf = out.find('\n', pos);
    const std::size_t end = lf == std::string::npos ? out.size() : lf;
    std::string_view line(out.data() + pos, end - pos);
    // The carriage return is kept out of the line's length, so the replacement stops before it and
    // a CRLF file keeps its line ends.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = trimSpace(line);
    // The first '=' ends the key, so a value may hold more of them.
    const std::size_t eq = trimmed.find('=');
    if (!trimmed.starts_with('#') && eq != std::string_view::npos &&
        trimSpace(trimmed.substr(0, eq)) == key) {
      // A later match overwrites an earlier one, which leaves the last. The range starts at the
      // untrimmed line, so blanks around the old text go too: "  User = b \r\n" becomes
      // "User=c\r\n".
      found = pos;
      foundEnd = pos + line.size();
    }
    pos = lf == std::string::npos ? out.size() : lf + 1;
  }
  const std::string line = std::string(key) + "=" + std::string(value);
  if (found != std::string::npos) {
    out.replace(found, foundEnd - found, line);
  } else {
    // Without this, a key added to "Password=x" would run on in the password's line.
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    out += line + "\n";
  }
  return out;
}

bool isAwaitExitCommand(std::string_view command) { return trimSpace(command) == "await-exit"; }

Result<InstallSettings> parseSetupCommand(std::string_view command) {
  while (command.starts_with(' ')) command.remove_prefix(1);
  std::vector<std::string_view> parts;
  for (std::size_t pos = 0;;) {
    const std::size_t tab = command.find('\t', pos);
    parts.push_back(command.substr(pos, tab == std::string_view::npos ? tab : tab - pos));
    if (tab == std::string_view::npos) break;
    pos = tab + 1;
  }
  if (parts.front() != "configure") {
    return fail("unknown command; the commands are configure, await-exit, await-trays, "
                "start-trays and open-settings");
  }
  if (parts.size() != kFields.size() + 1) {
    return fail("configure takes " + std::to_string(kFields.size()) +
                " tab-separated KEY=VALUE fields (is there a tab in a value?)");
  }
  InstallSettings s;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const std::string prefix = std::string(kFields[i].Key) + "=";
    if (!parts[i + 1].starts_with(prefix)) return fail("field " + std::to_string(i + 1) + " is not " + prefix);
    s.*kFields[i].Value = std::string(parts[i + 1].substr(prefix.size()));
  }
  if (!s.StudentMode.empty() && s.StudentMode != "0" && s.StudentMode != "1") {
    return fail("STUDENTMODE must be 0 or 1, not " + s.StudentMode);
  }
  if (!s.NetType.empty() && !isKnownCarrier(s.NetType)) {
    return fail("NETTYPE must be telecom, unicom or cmcc, not " + s.NetType);
  }
  return s;
}

bool anySettingGiven(const InstallSettings& s) {
  for (const Field& f : kFields) {
    if (!(s.*f.Value).empty()) return true;
  }
  return false;
}

Result<std::string> mergeSettings(std::string_view text, const InstallSettings& s) {
  std::string out(text);
  for (const Field& f : kFields) {
    const std::string& value = s.*f.Value;
    // A setting that was not given leaves the key's present line alone, so merging cannot clear a
    // value.
    if (value.empty()) continue;
    if (!fitsConfig(value)) {
      return fail(std::string(f.Key) + " cannot stand in config.txt: it has a line break, "
                  "or blanks at its start or end");
    }
    // Each pass edits the result of the one before; an error at a later field returns no
    // half-merged text.
    out = withKey(out, f.ConfigKey, value);
  }
  return out;
}


std::string editResultText(const Result<Config>& checked, const Result<void>& restarted) {
  if (!checked) {
    return "改过的 config.txt 有误，没有保存，服务也没有重新启动：\n" + checked.error().Message +
           "\n\n你的修改留在 config.edit.txt 里：再打开一次“编辑 config.txt”会接着改它。";
  }
  if (!restarted) {
    return "config.txt 已保存，但服务没有重新启动：\n" + restarted.error().Message;
  }
  return "config.txt 已保存，服务已用新的设置重新启动。";
}

// The limit itself is not "at once": 2999 ms is, 3000 ms is not.
bool editorReturnedAtOnce(std::chrono::milliseconds inEditor) { return inEditor < kEditorAtOnce; }

std::string editUnchangedText(bool atOnce) {
  if (atOnce) {
    return "编辑器一打开就结束了（也许它已经在别处开着，文件是在那个窗口里打开的），"
           "所以这次没有改动 config.txt。请先关掉已经开着的编辑器，再打开一次“编辑 config.txt”，"
           "改好后保存并关闭它。";
  }
  return "config.txt 没有改动，服务没有重新启动。";
}

std::string editorFailedText(std::string_view why) {
  return "无法打开编辑器：\n" + std::string(why);
}
