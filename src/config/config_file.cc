#include "config/config_file.h"

#include <string>

#include "platform/fs.h"
#include "util/text.h"

namespace {

// Keys match exactly, case included; an unknown or empty key sets nothing and raises no error.
void setField(Config& cfg, std::string_view key, std::string_view value) {
  if (key == "User") {
    cfg.User = value;
  } else if (key == "Password") {
    cfg.Password = value;
  } else if (key == "Net_Type") {
    cfg.NetType = value;
  } else if (key == "Student_Mode") {
    cfg.StudentMode = value == "1";
  } else if (key == "Router_IP") {
    cfg.RouterIP = value;
  } else if (key == "Router_MAC") {
    cfg.RouterMAC = value;
  } else if (key == "Interface") {
    cfg.Interface = value;
  }
}

// Sets cfg's fields from the lines; errs on a line over kMaxLineBytes,
// where the scan stops.
Result<void> scanLines(std::string_view text, Config& cfg) {
  std::size_t number = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    ++number;
    const std::size_t lf = text.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    // Measured before the CR is dropped: 65535 bytes plus a CR make 65536 and err.
    if (end - pos > kMaxLineBytes) {
      return fail("line " + std::to_string(number) + " is too long: over " +
                  std::to_string(kMaxLineBytes) + " bytes");
    }
    std::string_view line = text.substr(pos, end - pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);

    line = trimSpace(line);
    // The trim comes first, so an indented # still starts a comment.
    if (line.empty() || line.front() == '#') continue;
    // Only the first = splits: "Password==a=b" gives the value "=a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    setField(cfg, trimSpace(line.substr(0, eq)), trimSpace(line.substr(eq + 1)));
  }
  return {};
}

std::string unfilledText() { return "请在 '" + std::string(kConfigFileName) + "' 中填写用户名和密码"; }

std::string createdText() {
  return "未找到配置文件，配置文件 '" + std::string(kConfigFileName) +
         "' 已创建，请先填写上网信息后重新运行程序";
}

std::string missingText() {
  return "未找到配置文件 '" + std::string(kConfigFileName) + "'，请先填写上网信息";
}

}  // namespace

bool settingsMissing(std::string_view message) {
  return message == unfilledText() || message == createdText() || message == missingText();
}

std::string_view configTemplate() {
  return "# 校园网登陆脚本信息设置：（注意请不要改变格式）\n"
         "# 用户名：（填写示例：User=2209150318）\n"
         "User=\n"
         "# 密码：（填写示例：Password=Sample-Passw0rd）\n"
         "Password=\n"
         "# 运营商选择，留空选择校园网，如果需要选择运营商，电信填写telecom，联通填写unicom，移动填写cmcc\n"
         "Net_Type=\n"
         "# 是否开启学生上网时段模式？1为开启，0为关闭，开启后周一到周五0:00-6:00将不会尝试重连\n"
         "Student_Mode=0\n"
         "# 开启路由器登陆模式：\n"
         "# 如果填写以下两个参数（均非空），则使用指定的路由器IP和MAC进行认证。\n"
         "# 否则使用本机IP和MAC。\n"
         "# 示例：\n"
         "# Router_IP=10.9.88.77\n"
         "# Router_MAC=52:7E:19:C0:3B:D6\n"
         "Router_IP=\n"
         "Router_MAC=\n";
}

// Drops the scan's error, so a line that is too long leaves the fields set by the lines before it.
Config scanConfigText(std::string_view text) {
  Config cfg;
  (void)scanLines(text, cfg);
  return cfg;
}

Result<Config> parseConfigText(std::string_view text) {
  Config cfg;
  if (Result<void> scanned = scanLines(text, cfg); !scanned) {
    return std::unexpected(scanned.error());
  }
  if (cfg.User.empty() || cfg.Password.empty()) return fail(unfilledText());
  if (!cfg.NetType.empty() && !isKnownCarrier(cfg.NetType)) {
    return fail("错误：运营商类型必须为空、telecom、unicom或cmcc（不区分大小写），当前值: " +
                cfg.NetType);
  }
  return cfg;
}

Result<std::string> readConfigText() {
  const std::string name(kConfigFileName);
  Result<std::string> text = fs::readRegularFile(name, kMaxConfigBytes);
  if (text && text->size() > kMaxConfigBytes) {
    return fail("read " + name + ": larger than " + std::to_string(kMaxConfigBytes) + " bytes");
  }
  return text;
}

Result<Config> loadConfig(bool writeTemplate) {
  const std::string name(kConfigFileName);
  if (fs::fileStatus(name) == fs::FileStatus::NotFound) {
    if (!writeTemplate) return fail(missingText());
    if (Result<void> written = fs::createPrivateFile(name, configTemplate()); !written) {
      return std::unexpected(wrapError("无法创建配置文件: ", written.error()));
    }
    return fail(createdText());
  }
  Result<std::string> text = readConfigText();
  if (!text) return std::unexpected(wrapError("无法读取配置文件: ", text.error()));
  return parseConfigText(*text);
}
