#include "util/service_rules.h"

#include <string>

#include <gtest/gtest.h>


namespace {

const std::string kService = serviceSID("Tidewell_Net_AutoLogin");

// A folder with the access list the installer gives it.
EntryFacts folder(std::string owner, std::vector<AceFacts> extra = {}, bool link = false,
                  bool directory = true) {
  // The service's mask and the CREATOR OWNER entry (S-1-3-0) both contain write bits such as 0x2.
  // The cases that expect Use therefore hold only if the service is passed as trusted and the
  // CREATOR OWNER entry is not taken for a grant to others.
  std::vector<AceFacts> dacl = {{true, "S-1-5-18", 0x1F01FF},
                                {true, "S-1-5-32-544", 0x1F01FF},
                                {true, kService, 0x1200AB},
                                {true, "S-1-3-0", 0x13019F},
                                {true, "S-1-3-4", 0x120089}};
  dacl.insert(dacl.end(), extra.begin(), extra.end());
  // Filled by position, in the field order of EntryFacts; the neighbouring bools would swap
  // meaning without a compile error if that order changed.
  return EntryFacts{true, directory, link, 1, std::move(owner), true, std::move(dacl)};
}

TEST(DataFolderTest, UsesOnlyARealFolderOfATrustedOwnerThatNoOneElseMayChange) {
  const std::string kUser = "S-1-5-21-1-2-3-1001", kUsers = "S-1-5-32-545";
  EntryFacts noList = folder("S-1-5-32-544");
  // The entries stay in Dacl on purpose: the flag alone has to make the folder count as open to
  // everyone.
  noList.HasDacl = false;
  const struct {
    const char* Name;
    EntryFacts Facts;
    FolderAction Want;
  } cases[] = {
      {"missing", {}, FolderAction::Create},
      {"made by the installer", folder("S-1-5-32-544"), FolderAction::Use},
      {"made by SYSTEM", folder("S-1-5-18"), FolderAction::Use},
      {"owned by TrustedInstaller", folder(std::string(kTrustedInstallerSID)), FolderAction::Use},
      {"made by the service", folder(kService), FolderAction::Use},
      {"made by another user", folder(kUser), FolderAction::MoveAside},
      {"owner unknown", folder(""), FolderAction::MoveAside},
      {"a link to a folder", folder("S-1-5-32-544", {}, true), FolderAction::MoveAside},
      {"a file in its place", folder("S-1-5-32-544", {}, false, false), FolderAction::MoveAside},
      {"users may add files", folder("S-1-5-32-544", {{true, kUsers, 0x2}}),
       FolderAction::MoveAside},
      {"a user may delete what is in it", folder("S-1-5-32-544", {{true, kUser, 0x40}}),
       FolderAction::MoveAside},
      {"a user may change its list", folder("S-1-5-32-544", {{true, kUser, 0x40000}}),
       FolderAction::MoveAside},
      {"everyone has generic write", folder("S-1-5-32-544", {{true, "S-1-1-0", 0x40000000}}),
       FolderAction::MoveAside},
      {"no list at all", noList, FolderAction::MoveAside},
      {"users may only read", folder("S-1-5-32-544", {{true, kUsers, 0x1200A9}}),
       FolderAction::Use},
      {"a denial is no grant", folder("S-1-5-32-544", {{false, kUser, 0x1F01FF}}),
       FolderAction::Use},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The service's SID is handed in as trusted here, which is what turns "made by the service"
    // into Use.
    EXPECT_EQ(folderAction(c.Facts, {kService}), c.Want);
  }
  // An empty SID among the trusted ones trusts no unknown owner.
  EXPECT_EQ(folderAction(folder(""), {""}), FolderAction::MoveAside);
}

// The accepted file has no owner and no access list, so the verdict rests on existence, kind,
// reparse point and link count alone.
TEST(DataFolderTest, ReadsAndWritesOnlyPlainFiles) {
  EXPECT_TRUE(isPlainFile({true, false, false, 1, "", false, {}}));
  EXPECT_FALSE(isPlainFile({true, false, false, 2, "", false, {}}));  // a hard link to someone's file
  EXPECT_FALSE(isPlainFile({true, false, true, 1, "", false, {}}));   // a symbolic link
  EXPECT_FALSE(isPlainFile({true, true, false, 1, "", false, {}}));   // a folder
  EXPECT_FALSE(isPlainFile({}));
}

TEST(DataFolderTest, LetsInOnlyTheSystemAdministratorsAndTheService) {
  // The service has two entries: the one without flags covers the folder itself, while OIIO is
  // inherited by files and does not apply to the folder. So it may add a file here yet only read
  // what others put there.
  EXPECT_EQ(dataFolderSDDL("S-1-5-80-1", true),
            "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;S-1-5-80-1)"
            "(A;OIIO;FR;;;S-1-5-80-1)(A;OIIO;0x13019f;;;CO)(A;OICI;FR;;;OW)");
  EXPECT_TRUE(dataFolderSDDL("S-1-5-80-1", false).starts_with("D:P("));
  EXPECT_EQ(dataFileSDDL("S-1-5-80-1", false),
            "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;S-1-5-80-1)(A;;FR;;;OW)");
  // Differs from the plain file in the service's entry alone: 0x13019f in place of FR.
  EXPECT_EQ(dataFileSDDL("S-1-5-80-1", true),
            "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x13019f;;;S-1-5-80-1)(A;;FR;;;OW)");
  // The service may not change the list or take the folder over, nor
  // write over config.txt.
  constexpr unsigned kWriteDac = 0x40000, kWriteOwner = 0x80000, kDelete = 0x10000;
  constexpr unsigned kWriteData = 0x2, kAppend = 0x4;
  // These checks repeat the masks as literals, so a mask changed in the SDDL has to be changed
  // here too. 0x1200ab is 0x100000 + 0x20000 + 0xab, which has none of the three bits.
  EXPECT_EQ(0x1200abu & (kWriteDac | kWriteOwner | kDelete), 0u);
  // kDelete is left out here because 0x13019f does contain 0x10000: renaming a log needs the
  // delete right.
  EXPECT_EQ(0x13019fu & (kWriteDac | kWriteOwner), 0u);
  EXPECT_EQ(0x120089u /* FR */ & (kWriteData | kAppend | kDelete), 0u);
}

TEST(DataFolderTest, NamesWhatItMovesAside) {
  // Hour, minute and second have one digit each, so the expected 080001 also proves the zero
  // padding.
  const Stamp t{2026, 12, 15, 8, 0, 1};
  EXPECT_EQ(movedAsideName("Tidewell_Net_AutoLogin", t, "3f9a1c0e"),
            "Tidewell_Net_AutoLogin.moved-20261215-080001-3f9a1c0e");
}

TEST(RecoveryTest, RestartsAfterEveryFailureForEver) {
  const RecoveryPlan plan = recoveryPlan();
  EXPECT_EQ(plan.ResetSeconds, 86400u);
  // As the last action repeats, the fourth failure and later ones wait 15000 ms as well.
  EXPECT_EQ(plan.RestartDelaysMs, (std::vector<std::uint32_t>{15000, 15000, 15000}));
  EXPECT_TRUE(plan.OnNonCrashFailures);
}

TEST(ServiceSIDTest, IsTheOneWindowsGivesTheServiceAccount) {
  // What `sc showsid` prints for these services.
  EXPECT_EQ(serviceSID("TrustedInstaller"), kTrustedInstallerSID);
  // The name is upper-cased before it is hashed, so its case must not alter the SID.
  EXPECT_EQ(serviceSID("trustedinstaller"), serviceSID("TrustedInstaller"));
}

TEST(EventTest, ShowsNoAccountIPOrMAC) {
  const std::string lines =
      "🚀澜汐大学校园网自动登陆程序 (Tidewell_Net_AutoLogin 1.1.0)\n✅ 配置加载成功！\n"
      "用户: 2209150318\n密码: ******\n运营商: telecom\n学生模式: true\n"
      "路由器模式: IP=10.9.88.77, MAC=52:7E:19:C0:3B:D6\n网卡: 52-7E-19-C0-3B-D6\n"
      "🌐 使用路由器模式进行认证\n✅ 守护进程启动：认证IP=10.9.88.77 | 认证MAC=52:7E:19:C0:3B:D6\n";
  const std::string shown = eventText(lines);
  EXPECT_EQ(shown,
            "🚀澜汐大学校园网自动登陆程序 (Tidewell_Net_AutoLogin 1.1.0)\n✅ 配置加载成功！\n"
            "用户: ******\n密码: ******\n运营商: telecom\n学生模式: true\n"
            "路由器模式: IP=******, MAC=******\n网卡: ******\n"
            "🌐 使用路由器模式进行认证\n✅ 守护进程启动：认证IP=****** | 认证MAC=******\n");
  // Looks for the first two MAC groups in both notations, so that a half-masked address fails too.
  for (const char* secret : {"2209150318", "10.9.88.77", "52:7E", "52-7E"}) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
  }
  // A fault's text stays whole.
  const std::string fault = "💻 使用本机模式进行认证\n"
                            "❌ 获取本机IP失败: connect udp 223.5.5.5:80: Network is unreachable";
  // The address in this fault stays, so masking cannot simply replace whatever looks like an IP.
  EXPECT_EQ(eventText(fault), fault);
}

TEST(EventTest, TheSameFaultIsSaidOnceThenHourly) {
  const std::string fault = "❌ 获取本机IP失败: …";
  std::optional<EventMemory> memory;
  std::vector<std::string> reported;
  // A start every 15 seconds for two hours, from a file each time.
  for (std::int64_t t = 1000; t < 1000 + 2 * 3600; t += 15) {
    const std::optional<EventMemory> read =
        memory ? parseEventMemory(eventMemoryText(*memory)) : std::nullopt;
    const EventDecision d = foldEvent(read, fault, t);
    if (d.Report) reported.push_back(*d.Report);
    memory = d.Next;
  }
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0], fault);
  EXPECT_EQ(reported[1], fault + "\n\n🔁 这个事件在前一个小时里又出现了 239 次。");
  // Another fault is said at once; so is any after a clock set back.
  EXPECT_EQ(foldEvent(memory, "❌ other", 9000).Report, "❌ other");
  // The memory says 4600, so the span is -4590 and below the hour; without a rule for a clock set
  // back the fault would stay silent. The count gathered since is not expected in the text.
  EXPECT_EQ(foldEvent(memory, fault, 10).Report, fault);
  // In turn: nothing, a time that is no number, a text cut off after its first line, an empty
  // time, and a time too large for 64 bits.
  for (const char* bad : {"", "x\n0\nt", "12\n", "\n0\nt", "99999999999999999999\n0\nt"}) {
    EXPECT_FALSE(parseEventMemory(bad).has_value()) << bad;
  }
}

TEST(ServiceRulesTest, EveryLoggedOnUserGetsTheTrayBack) {
  const std::vector<SessionFacts> sessions = {
      {0, SessionState::Disconnected, false},  // the services'
      {1, SessionState::Active, true},         // at the console
      {2, SessionState::Disconnected, true},   // a remote user, away
      {3, SessionState::Connected, false},     // a logon screen
      {4, SessionState::Other, true},          // being reset
      {0, SessionState::Active, true},         // session 0 is never a user's
      {1, SessionState::Active, true},         // listed twice
  };
  const SessionFacts console{1, SessionState::Active, true};
  EXPECT_EQ(traySessions(sessions, console), (std::vector<std::uint32_t>{1, 2}));
  // Where the list says nothing, the console's user still gets one.
  EXPECT_EQ(traySessions({}, console), std::vector<std::uint32_t>{1});
  EXPECT_EQ(traySessions({}, {1, SessionState::Connected, false}), std::vector<std::uint32_t>{});
  EXPECT_EQ(traySessions({{3, SessionState::Connected, false}}, console),
            std::vector<std::uint32_t>{});
}

}  // namespace
