/*
 * Makes the decisions and builds the strings a Windows service needs for its data folder, registry
 * key, event log and tray, working on facts the caller passes in. Nothing here touches the system
 * or keeps state between calls. folderAction judges a folder by its type, its owner and then its
 * access list, and the SDDL builders give the access lists as text, taking a SID of the form
 * serviceSID derives by SHA-1. For events, eventText masks identifying values, while foldEvent
 * holds back repeats through an EventMemory that the caller stores and hands back, as text if it
 * likes.
 */
#include "util/service_rules.h"

#include <algorithm>

#include <array>

namespace {

// n must be 1 to 31: a shift by 32 would be undefined. The calls here use 1, 5 and 30.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::array<std::uint8_t, 20> sha1(const std::vector<std::uint8_t>& message) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::vector<std::uint8_t> m = message;
  const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
  // Padding always adds the 0x80 byte, then zeros until 8 bytes are left in a block for the bit
  // length. A 3-byte message fills one block of 64; one of 60 bytes no longer has room for the
  // length and takes two.
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
  for (std::size_t block = 0; block < m.size(); block += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const std::size_t at = block + static_cast<std::size_t>(i) * 4;
      // SHA-1 reads its words big-endian, whatever the machine's own byte order.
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
      // The sum has to wrap modulo 2^32, which unsigned arithmetic does by itself.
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
  // Writes the words out high byte first: byte 5 is h[1] >> 16.
  for (int i = 0; i < 20; ++i) out[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

}  // namespace


namespace {

bool trustedSID(std::string_view sid, const std::vector<std::string>& alsoTrusted) {
  // Refused before the comparisons, so that an empty entry in alsoTrusted cannot match an owner or
  // entry whose SID is empty.
  if (sid.empty()) return false;
  if (sid == kSystemSID || sid == kAdministratorsSID || sid == kTrustedInstallerSID) return true;
  for (const std::string& s : alsoTrusted) {
    if (sid == s) return true;
  }
  return false;
}

}  // namespace

bool othersMayChange(const EntryFacts& folder, const std::vector<std::string>& alsoTrusted) {
  // On Windows an object without a DACL grants everyone full access, unlike one whose DACL is
  // empty, which grants nothing and falls through the loop to false.
  if (!folder.HasDacl) return true;
  // Write or append data (add a file or a folder), write attributes, delete
  // a child, delete, change the list or the owner; and the generic rights
  // that hold them.
  constexpr std::uint32_t kChanges = 0x2 | 0x4 | 0x100 | 0x40 | 0x10000 | 0x40000 | 0x80000 |
                                     0x10000000 | 0x40000000;
  for (const AceFacts& ace : folder.Dacl) {
    // CREATOR OWNER stands for whoever makes a file inside, where it does
    // not grant more than the maker has anyway; OWNER RIGHTS only limits.
    if (!ace.Allow || ace.SID == "S-1-3-0" || ace.SID == "S-1-3-4") continue;
    // One shared bit is enough. Deny entries were skipped above and are not set off against this
    // one, so the answer can err towards true.
    if ((ace.Mask & kChanges) != 0 && !trustedSID(ace.SID, alsoTrusted)) return true;
  }
  return false;
}

FolderAction folderAction(const EntryFacts& folder, const std::vector<std::string>& alsoTrusted) {
  if (!folder.Exists) return FolderAction::Create;
  if (!folder.Directory || folder.ReparsePoint) return FolderAction::MoveAside;
  // The owner comes before the list because Windows normally lets an owner rewrite the list,
  // however strict it is now. An empty Owner counts as untrusted.
  if (!trustedSID(folder.Owner, alsoTrusted)) return FolderAction::MoveAside;
  return othersMayChange(folder, alsoTrusted) ? FolderAction::MoveAside : FolderAction::Use;
}

bool isPlainFile(const EntryFacts& file) {
  // A second hard link would mean the same data can also be reached under another name, so the
  // count must be exactly 1.
  return file.Exists && !file.Directory && !file.ReparsePoint && file.Links == 1;
}

// "P" keeps the parent's entries out. The service's first entry has no inherit flags and covers
// the folder alone; the OIIO ones apply only to files inside, where CO becomes the file's creator.
// The OW entry replaces the owner's implied right to change the list with plain read access.
std::string dataFolderSDDL(std::string_view serviceSID, bool withOwner) {
  const std::string service(serviceSID);
  // 0x1200ab: list, add a file, read attributes and extended attributes,
  // traverse, read the list, synchronize. 0x13019f: read, write, append,
  // delete.
  return std::string(withOwner ? "O:BA" : "") + "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;" +
         service + ")(A;OIIO;FR;;;" + service + ")(A;OIIO;0x13019f;;;CO)(A;OICI;FR;;;OW)";
}

std::string dataFileSDDL(std::string_view serviceSID, bool log) {
  return "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;" + std::string(log ? "0x13019f" : "FR") + ";;;" +
         std::string(serviceSID) + ")(A;;FR;;;OW)";
}

std::string statusKeySDDL(std::string_view serviceSID) {
  // 0x20003: read the list, query and set values.
  return "D:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;0x20003;;;" + std::string(serviceSID) + ")(A;;KR;;;BU)";
}

std::string movedAsideName(std::string_view name, const Stamp& t, std::string_view token) {
  // The digits of this example are "20261215080001", so name "data" and token "ab" give
  // "data.moved-20261215-080001-ab".
  std::string stamp = stampText(t);  // "2026-12-15 08:00:01 "
  std::string digits;
  for (const char c : stamp) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return std::string(name) + ".moved-" + digits.substr(0, 8) + "-" + digits.substr(8) + "-" +
         std::string(token);
}

RecoveryPlan recoveryPlan() { return RecoveryPlan{86400, {15000, 15000, 15000}, true}; }

// Follows Windows' own derivation: SHA-1 over the upper-cased UTF-16LE name, its 20 bytes read as
// five little-endian numbers. Bytes 01 02 00 00 give "-513". Each char becomes one UTF-16 unit and
// only a to z are upper-cased, so the name has to be ASCII.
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

namespace {

// `line` with everything after `key` up to `stop` (or its end) masked.
std::string maskAfter(std::string_view line, std::string_view key, std::string_view stop) {
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::string(line);
  const std::size_t from = at + key.size();
  // If `stop` is given but missing, everything to the end is masked too, so an unexpected format
  // hides more rather than less.
  const std::size_t to = stop.empty() ? std::string_view::npos : line.find(stop, from);
  std::string out(line.substr(0, from));
  out += "******";
  if (to != std::string_view::npos) out += line.substr(to);
  return out;
}

}  // namespace

std::string eventText(std::string_view lines) {
  std::string out;
  for (std::size_t pos = 0; pos < lines.size();) {
    const std::size_t lf = lines.find('\n', pos);
    std::string_view line = lines.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
    pos = lf == std::string_view::npos ? lines.size() : lf + 1;
    std::string masked(line);
    if (line.starts_with("用户: ")) {
      masked = "用户: ******";
    } else if (line.starts_with("网卡: ")) {
      masked = "网卡: ******";
    } else if (line.starts_with("路由器模式: ")) {
      // The inner call stops at ", MAC=" and keeps it, which leaves the outer call its key to
      // find.
      masked = maskAfter(maskAfter(line, "IP=", ", MAC="), "MAC=", "");
    } else if (line.starts_with("✅ 守护进程启动：")) {
      masked = maskAfter(maskAfter(line, "认证IP=", " | "), "认证MAC=", "");
    }
    out += masked;
    if (lf != std::string_view::npos) out += '\n';
  }
  return out;
}

EventDecision foldEvent(const std::optional<EventMemory>& before, std::string_view text,
                        std::int64_t now) {
  // A clock set back also counts as a new event; otherwise the text could stay silent until the
  // clock caught up with ReportedAt.
  if (!before || before->Text != text || now < before->ReportedAt) {
    return {std::string(text), EventMemory{std::string(text), now, 0}};
  }
  if (now - before->ReportedAt < kEventReportEvery) {
    // ReportedAt stays as it was, so a steady stream of repeats still gets its report in time. The
    // caller must store this memory even though there is nothing to log, or the count is lost.
    return {std::nullopt, EventMemory{before->Text, before->ReportedAt, before->Since + 1}};
  }
  std::string report(text);
  report += "\n\n🔁 这个事件在前一个小时里又出现了 " + std::to_string(before->Since) + " 次。";
  return {report, EventMemory{std::string(text), now, 0}};
}

std::string eventMemoryText(const EventMemory& m) {
  // The text goes last, as it may contain line breaks itself.
  return std::to_string(m.ReportedAt) + "\n" + std::to_string(m.Since) + "\n" + m.Text;
}

std::optional<EventMemory> parseEventMemory(std::string_view text) {
  EventMemory m;
  // The null pointer stands for Since, whose type differs from ReportedAt's; both numbers share
  // the same parsing.
  for (std::int64_t* field : {&m.ReportedAt, static_cast<std::int64_t*>(nullptr)}) {
    const std::size_t lf = text.find('\n');
    if (lf == 0 || lf == std::string_view::npos) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : text.substr(0, lf)) {
      // Checked before multiplying: with n at most 2^60, n * 10 + 9 still fits in 64 unsigned
      // bits.
      if (c < '0' || c > '9' || n > (std::uint64_t{1} << 60)) return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (field != nullptr) {
      *field = static_cast<std::int64_t>(n);
    } else {
      m.Since = n;
    }
    text.remove_prefix(lf + 1);
  }
  m.Text = text;
  return m;
}

std::vector<std::uint32_t> traySessions(const std::vector<SessionFacts>& sessions,
                                        const SessionFacts& console) {
  std::vector<std::uint32_t> ids;
  const auto take = [&](const SessionFacts& s) {
    // Session 0 is where Windows runs services, apart from users' desktops.
    if (s.Id == 0 || !s.HasUser || s.State == SessionState::Other) return;
    if (std::find(ids.begin(), ids.end(), s.Id) == ids.end()) ids.push_back(s.Id);
  };
  for (const SessionFacts& s : sessions) take(s);
  // The console stands in only for an empty list, not for one whose sessions were all turned down,
  // and it passes the same checks.
  if (sessions.empty()) take(console);
  return ids;
}
