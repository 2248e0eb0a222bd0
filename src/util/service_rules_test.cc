#include "util/service_rules.h"

#include <string>

#include <gtest/gtest.h>


namespace {

const std::string kService = serviceSID("Tidewell_Net_AutoLogin");

TEST(DataFolderTest, UsesOnlyARealFolderOfATrustedOwner) {
  const struct {
    const char* Name;
    EntryFacts Facts;
    FolderAction Want;
  } cases[] = {
      {"missing", {}, FolderAction::Create},
      {"made by the installer", {true, true, false, 1, "S-1-5-32-544"}, FolderAction::Use},
      {"made by SYSTEM", {true, true, false, 1, "S-1-5-18"}, FolderAction::Use},
      {"owned by TrustedInstaller", {true, true, false, 1, std::string(kTrustedInstallerSID)},
       FolderAction::Use},
      {"made by the service", {true, true, false, 1, kService}, FolderAction::Use},
      {"made by another user", {true, true, false, 1, "S-1-5-21-1-2-3-1001"},
       FolderAction::MoveAside},
      {"owner unknown", {true, true, false, 1, ""}, FolderAction::MoveAside},
      {"a link to a folder", {true, true, true, 1, "S-1-5-32-544"}, FolderAction::MoveAside},
      {"a file in its place", {true, false, false, 1, "S-1-5-32-544"}, FolderAction::MoveAside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(folderAction(c.Facts, {kService}), c.Want);
  }
  // An empty SID among the trusted ones trusts no unknown owner.
  EXPECT_EQ(folderAction({true, true, false, 1, ""}, {""}), FolderAction::MoveAside);
}

TEST(DataFolderTest, ReadsAndWritesOnlyPlainFiles) {
  EXPECT_TRUE(isPlainFile({true, false, false, 1, ""}));
  EXPECT_FALSE(isPlainFile({true, false, false, 2, ""}));  // a hard link to someone's file
  EXPECT_FALSE(isPlainFile({true, false, true, 1, ""}));   // a symbolic link
  EXPECT_FALSE(isPlainFile({true, true, false, 1, ""}));   // a folder
  EXPECT_FALSE(isPlainFile({}));
}

TEST(DataFolderTest, LetsInOnlyTheSystemAdministratorsAndTheService) {
  EXPECT_EQ(dataFolderSDDL("S-1-5-80-1", true),
            "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;S-1-5-80-1)"
            "(A;OIIO;FR;;;S-1-5-80-1)(A;OIIO;0x13019f;;;CO)");
  EXPECT_TRUE(dataFolderSDDL("S-1-5-80-1", false).starts_with("D:P("));
  EXPECT_EQ(dataFileSDDL("S-1-5-80-1", false),
            "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;S-1-5-80-1)");
  EXPECT_EQ(dataFileSDDL("S-1-5-80-1", true),
            "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x13019f;;;S-1-5-80-1)");
  // The service may not change the list or take the folder over, nor
  // write over config.txt.
  constexpr unsigned kWriteDac = 0x40000, kWriteOwner = 0x80000, kDelete = 0x10000;
  constexpr unsigned kWriteData = 0x2, kAppend = 0x4;
  EXPECT_EQ(0x1200abu & (kWriteDac | kWriteOwner | kDelete), 0u);
  EXPECT_EQ(0x13019fu & (kWriteDac | kWriteOwner), 0u);
  EXPECT_EQ(0x120089u /* FR */ & (kWriteData | kAppend | kDelete), 0u);
}

TEST(DataFolderTest, NamesWhatItMovesAside) {
  const Stamp t{2026, 12, 15, 8, 0, 1};
  EXPECT_EQ(movedAsideName("Tidewell_Net_AutoLogin", t, 1),
            "Tidewell_Net_AutoLogin.moved-20261215-080001");
  EXPECT_EQ(movedAsideName("Tidewell_Net_AutoLogin", t, 3),
            "Tidewell_Net_AutoLogin.moved-20261215-080001-3");
}

TEST(RecoveryTest, RestartsAfterEveryFailureForEver) {
  const RecoveryPlan plan = recoveryPlan();
  EXPECT_EQ(plan.ResetSeconds, 86400u);
  EXPECT_EQ(plan.RestartDelaysMs, (std::vector<std::uint32_t>{15000, 15000, 15000}));
  EXPECT_TRUE(plan.OnNonCrashFailures);
}

TEST(ServiceSIDTest, IsTheOneWindowsGivesTheServiceAccount) {
  // What `sc showsid` prints for these services.
  EXPECT_EQ(serviceSID("TrustedInstaller"), kTrustedInstallerSID);
  EXPECT_EQ(serviceSID("trustedinstaller"), serviceSID("TrustedInstaller"));
}

}  // namespace
