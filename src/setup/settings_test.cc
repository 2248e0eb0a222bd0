#include "setup/settings.h"

#include <string>

#include <gtest/gtest.h>

#include "config/config_file.h"

namespace {

// Values go in unescaped, so a tab in one shifts the fields after it, just as in a real command.
// The extra text lands at the end of the ROUTERMAC value.
std::string command(std::string user, std::string password, std::string extra = "") {
  return "configure\tUSER=" + user + "\tPASSWORD=" + password +
         "\tNETTYPE=telecom\tSTUDENTMODE=1\tROUTERIP=\tROUTERMAC=" + extra;
}

TEST(SetupCommandTest, ReadsTheFieldsAsTheInstallerWritesThem) {
  // The leading blank stands for the one left between the program's name and its command; the
  // blank inside the password must survive.
  const Result<InstallSettings> s = parseSetupCommand(" " + command("2209150318", "p \"a\\\" 密码"));
  ASSERT_TRUE(s.has_value()) << s.error().Message;
  EXPECT_EQ(s->User, "2209150318");
  EXPECT_EQ(s->Password, "p \"a\\\" 密码");  // quotes and backslashes as they are
  EXPECT_EQ(s->NetType, "telecom");
  EXPECT_EQ(s->StudentMode, "1");
  EXPECT_EQ(s->RouterIP, "");
  EXPECT_TRUE(anySettingGiven(*s));

  // Empty fields must still be present, but they skip the checks on student mode and carrier, so
  // this parses and yields no setting.
  const Result<InstallSettings> none = parseSetupCommand(
      "configure\tUSER=\tPASSWORD=\tNETTYPE=\tSTUDENTMODE=\tROUTERIP=\t"
      "ROUTERMAC=");
  ASSERT_TRUE(none.has_value()) << none.error().Message;
  EXPECT_FALSE(anySettingGiven(*none));
}

TEST(SetupCommandTest, TellsTheCommandsApart) {
  EXPECT_TRUE(isAwaitExitCommand("await-exit"));
  EXPECT_TRUE(isAwaitExitCommand(" await-exit "));
  // The whole trimmed text has to match; a prefix is not enough.
  EXPECT_FALSE(isAwaitExitCommand("await-exit now"));
  EXPECT_FALSE(isAwaitExitCommand(command("u", "p")));
}

TEST(SetupCommandTest, RefusesWhatItCannotTrust) {
  // The rows fail at different checks. An empty command still splits into one empty part, which is
  // not "configure". The tab in a value and the extra INSTALLER field both give 8 parts instead of
  // 7. The swapped fields have the right count and fail at the first key.
  const struct {
    const char* Name;
    std::string Command;
  } cases[] = {
      {"empty", ""},
      {"another command", "remove"},
      {"a tab in a value shifts the fields", command("u", "a\tb")},
      {"a field short", "configure\tUSER=u"},
      {"fields out of order", "configure\tPASSWORD=\tUSER=u\tNETTYPE=\tSTUDENTMODE=\t"
                              "ROUTERIP=\tROUTERMAC="},
      {"a field of the earlier helper",
       "configure\tINSTALLER=S-1-5-21-1\tUSER=\tPASSWORD=\tNETTYPE=\tSTUDENTMODE=\t"
       "ROUTERIP=\tROUTERMAC="},
      {"student mode not 0 or 1",
       "configure\tUSER=\tPASSWORD=\tNETTYPE=\tSTUDENTMODE=yes\tROUTERIP=\tROUTERMAC="},
      {"unknown carrier",
       "configure\tUSER=\tPASSWORD=\tNETTYPE=电信\tSTUDENTMODE=\tROUTERIP=\tROUTERMAC="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(parseSetupCommand(c.Command).has_value());
  }
}

TEST(MergeSettingsTest, PutsTheGivenSettingsWhereTheDaemonReadsThem) {
  InstallSettings s;
  s.User = "2209150318";
  s.Password = "密码 with #=&";
  s.NetType = "telecom";
  s.StudentMode = "1";
  // The template: every value in its line, every comment kept.
  const Result<std::string> filled = mergeSettings(configTemplate(), s);
  ASSERT_TRUE(filled.has_value()) << filled.error().Message;
  std::string want(configTemplate());
  // The line breaks on both sides pin each search to a whole line, so a comment that mentions a
  // key is not hit. If the template loses such a line, find returns npos and replace throws, which
  // fails the test.
  for (const auto& [from, to] : {std::pair{"\nUser=\n", "\nUser=2209150318\n"},
                                 std::pair{"\nPassword=\n", "\nPassword=密码 with #=&\n"},
                                 std::pair{"\nNet_Type=\n", "\nNet_Type=telecom\n"},
                                 std::pair{"\nStudent_Mode=0\n", "\nStudent_Mode=1\n"}}) {
    want.replace(want.find(from), std::string(from).size(), to);
  }
  EXPECT_EQ(*filled, want);
  // Reading the result back shows that '#', '=' and '&' inside a value survive the parser as well
  // as the merge.
  const Result<Config> read = parseConfigText(*filled);
  ASSERT_TRUE(read.has_value()) << read.error().Message;
  EXPECT_EQ(read->Password, "密码 with #=&");
  EXPECT_TRUE(read->StudentMode);

  // The first row shows that the earlier User line and the commented one stay, while the replaced
  // line loses its blanks but keeps its CRLF. The second needs a line break put in before the new
  // key.
  const struct {
    const char* Name;
    std::string Text, Want;
  } cases[] = {
      {"the last line of a key wins", "User=a\r\n  User = b \r\n# User=c\r\n",
       "User=a\r\nUser=2209150318\r\n# User=c\r\n"},
      {"a missing key is added", "Password=x", "Password=x\nUser=2209150318\n"},
      {"an empty file", "", "User=2209150318\n"},
  };
  InstallSettings user;
  user.User = "2209150318";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // An error turns into a text that no row expects, so it shows up as a plain mismatch.
    EXPECT_EQ(mergeSettings(c.Text, user).value_or("(error)"), c.Want);
  }

  for (const std::string bad : {"a\nb", "a\rb", " lead", "trail "}) {
    SCOPED_TRACE(bad);
    InstallSettings b;
    b.Password = bad;
    EXPECT_FALSE(mergeSettings(configTemplate(), b).has_value());
  }
}

TEST(EditResultTest, SaysWhatHappened) {
  const Result<Config> good = Config{"u", "p", "", false, "", "", ""};
  const Result<Config> bad = fail("请在 'config.txt' 中填写用户名和密码");
  EXPECT_EQ(editResultText(good, {}), "config.txt 已保存，服务已用新的设置重新启动。");
  EXPECT_EQ(editResultText(bad, {}),
            "改过的 config.txt 有误，没有保存，服务也没有重新启动：\n"
            "请在 'config.txt' 中填写用户名和密码\n\n"
            "你的修改留在 config.edit.txt 里：再打开一次“编辑 config.txt”会接着改它。");
  EXPECT_EQ(editResultText(good, fail("start the service: Access is denied.")),
            "config.txt 已保存，但服务没有重新启动：\nstart the service: Access is denied.");
  // An editor that came back unchanged: at once, it was not where the edit
  // happened; after a while, the user changed nothing.
  using std::chrono::milliseconds;
  EXPECT_TRUE(editorReturnedAtOnce(milliseconds(200)));
  EXPECT_FALSE(editorReturnedAtOnce(milliseconds(60000)));
  EXPECT_TRUE(editUnchangedText(true).starts_with("编辑器一打开就结束了"));
  EXPECT_EQ(editUnchangedText(false), "config.txt 没有改动，服务没有重新启动。");
}

}  // namespace
