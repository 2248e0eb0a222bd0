#include "util/service_rules.h"

#include <array>

namespace {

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

}  // namespace


FolderAction folderAction(const EntryFacts& folder, const std::vector<std::string>& alsoTrusted) {
  if (!folder.Exists) return FolderAction::Create;
  if (!folder.Directory || folder.ReparsePoint) return FolderAction::MoveAside;
  const std::string_view owner = folder.Owner;
  if (owner.empty()) return FolderAction::MoveAside;
  if (owner == kSystemSID || owner == kAdministratorsSID || owner == kTrustedInstallerSID) {
    return FolderAction::Use;
  }
  for (const std::string& sid : alsoTrusted) {
    if (owner == sid) return FolderAction::Use;
  }
  return FolderAction::MoveAside;
}

bool isPlainFile(const EntryFacts& file) {
  return file.Exists && !file.Directory && !file.ReparsePoint && file.Links == 1;
}

std::string dataFolderSDDL(std::string_view serviceSID, bool withOwner) {
  const std::string service(serviceSID);
  // 0x1200ab: list, add a file, read attributes and extended attributes,
  // traverse, read the list, synchronize. 0x13019f: read, write, append,
  // delete.
  return std::string(withOwner ? "O:BA" : "") + "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;" +
         service + ")(A;OIIO;FR;;;" + service + ")(A;OIIO;0x13019f;;;CO)";
}

std::string dataFileSDDL(std::string_view serviceSID, bool log) {
  return "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;" + std::string(log ? "0x13019f" : "FR") + ";;;" +
         std::string(serviceSID) + ")";
}

std::string movedAsideName(std::string_view name, const Stamp& t, int attempt) {
  std::string stamp = stampText(t);  // "2026-12-15 08:00:01 "
  std::string digits;
  for (const char c : stamp) {
    if (c >= '0' && c <= '9') digits += c;
  }
  std::string out = std::string(name) + ".moved-" + digits.substr(0, 8) + "-" + digits.substr(8);
  if (attempt > 1) out += "-" + std::to_string(attempt);
  return out;
}

RecoveryPlan recoveryPlan() { return RecoveryPlan{86400, {15000, 15000, 15000}, true}; }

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
