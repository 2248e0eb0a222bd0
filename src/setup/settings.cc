#include "setup/settings.h"

#include <array>
#include <cstdint>
#include <vector>

#include "config/config.h"
#include "util/text.h"

namespace {

struct Field {
  std::string_view Key;        // on the helper's command line
  std::string_view ConfigKey;  // in config.txt; "" for none
  std::string InstallSettings::*Value;
};

constexpr std::array<Field, 7> kFields{{
    {"INSTALLER", "", &InstallSettings::InstallerSID},
    {"USER", "User", &InstallSettings::User},
    {"PASSWORD", "Password", &InstallSettings::Password},
    {"NETTYPE", "Net_Type", &InstallSettings::NetType},
    {"STUDENTMODE", "Student_Mode", &InstallSettings::StudentMode},
    {"ROUTERIP", "Router_IP", &InstallSettings::RouterIP},
    {"ROUTERMAC", "Router_MAC", &InstallSettings::RouterMAC},
}};

std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::array<std::uint8_t, 20> sha1(const std::vector<std::uint8_t>& message) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::vector<std::uint8_t> m = message;
  const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
  for (std::size_t block = 0; block < m.size(); block += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const std::size_t at = block + static_cast<std::size_t>(i) * 4;
      w[i] = std::uint32_t{m[at]} << 24 | std::uint32_t{m[at + 1]} << 16 |
             std::uint32_t{m[at + 2]} << 8 | m[at + 3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<std::uint8_t, 20> out;
  for (int i = 0; i < 20; ++i) out[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

bool holdsUnreadable(std::string_view value) {
  return value.find_first_of("\r\n") != std::string_view::npos || trimSpace(value) != value;
}

// "S-1-" and numbers joined by "-": nothing that could change the access
// list it is put into.
bool isSID(std::string_view sid) {
  if (!sid.starts_with("S-1-") || sid.ends_with('-')) return false;
  sid.remove_prefix(4);
  bool digit = false;
  for (const char c : sid) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '-' && digit) {
      digit = false;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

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
  if (parts.front() != "configure") return fail("unknown command; the commands are configure and await-exit");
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
  if (!s.InstallerSID.empty() && !isSID(s.InstallerSID)) {
    return fail("INSTALLER is no SID: " + s.InstallerSID);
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
    if (!f.ConfigKey.empty() && !(s.*f.Value).empty()) return true;
  }
  return false;
}

Result<std::string> mergeSettings(std::string_view text, const InstallSettings& s) {
  std::string out(text);
  for (const Field& f : kFields) {
    const std::string& value = s.*f.Value;
    if (f.ConfigKey.empty() || value.empty()) continue;
    if (holdsUnreadable(value)) {
      return fail(std::string(f.Key) + " cannot stand in config.txt: it has a line break, "
                  "or blanks at its start or end");
    }
    // The last line that sets the key, as the daemon reads it.
    std::size_t found = std::string::npos, foundEnd = 0;
    for (std::size_t pos = 0; pos < out.size();) {
      const std::size_t lf = out.find('\n', pos);
      const std::size_t end = lf == std::string::npos ? out.size() : lf;
      std::string_view line(out.data() + pos, end - pos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      const std::string_view trimmed = trimSpace(line);
      const std::size_t eq = trimmed.find('=');
      if (!trimmed.starts_with('#') && eq != std::string_view::npos &&
          trimSpace(trimmed.substr(0, eq)) == f.ConfigKey) {
        found = pos;
        foundEnd = pos + line.size();
      }
      pos = lf == std::string::npos ? out.size() : lf + 1;
    }
    const std::string line = std::string(f.ConfigKey) + "=" + value;
    if (found != std::string::npos) {
      out.replace(found, foundEnd - found, line);
    } else {
      if (!out.empty() && !out.ends_with('\n')) out += '\n';
      out += line + "\n";
    }
  }
  return out;
}

std::string serviceSID(std::string_view serviceName) {
  std::vector<std::uint8_t> utf16;
  for (const char c : serviceName) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    utf16.push_back(static_cast<std::uint8_t>(upper));
    utf16.push_back(0);
  }
  const std::array<std::uint8_t, 20> digest = sha1(utf16);
  std::string sid = "S-1-5-80";
  for (int i = 0; i < 5; ++i) {
    const std::uint32_t part = std::uint32_t{digest[i * 4]} | std::uint32_t{digest[i * 4 + 1]} << 8 |
                               std::uint32_t{digest[i * 4 + 2]} << 16 |
                               std::uint32_t{digest[i * 4 + 3]} << 24;
    sid += "-" + std::to_string(part);
  }
  return sid;
}
