/*
 * Tests the option parser and the usage listing with tables of argument lists. The first table
 * compares outcome, message and values, the second the places of the passwords, and the last test
 * the whole listing. The arguments leave out the program's name, just as parseOptions expects
 * them.
 */
#include "main/options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Builds a wanted result from default Options, so a row names only the fields that differ and the
// comparison also catches a field set by mistake.
Options with(auto&& set) {
  Options o;
  set(o);
  return o;
}

TEST(OptionsTest, ParsesTheCommandLine) {
  using O = ParseOutcome;
  // Messages name the option with one hyphen however it was typed: "--bogus=1" is reported as
  // "-bogus". Syntax faults quote the whole argument instead.
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    ParseOutcome Outcome;
    std::string Message;
    Options Want;
  } cases[] = {
      {"nothing", {}, O::Ok, "", {}},
      {"separate values", {"-user", "u", "-passwd", "p"}, O::Ok, "",
       with([](Options& o) { o.User = "u"; o.Passwd = "p"; })},
      {"two hyphens and =", {"--user=u", "--passwd=a=b"}, O::Ok, "",
       with([](Options& o) { o.User = "u"; o.Passwd = "a=b"; })},
      {"next argument whatever it looks like", {"-user", "-passwd", "-ip", "--"}, O::Ok, "",
       with([](Options& o) { o.User = "-passwd"; o.IP = "--"; })},
      {"empty value", {"-user=", "-nettype", ""}, O::Ok, "", {}},
      {"last value wins", {"-user", "a", "--user=b", "-studentmode", "-studentmode=0"}, O::Ok, "",
       with([](Options& o) { o.User = "b"; })},
      {"all seven", {"-user=u", "-passwd=p", "-nettype=TeleCom", "-studentmode", "-ip=1.2.3.4",
                     "-mac=AA", "-help"},
       O::Ok, "",
       with([](Options& o) {
         // The carrier keeps its mixed case, since the parser stores text as typed and checks no
         // option's meaning.
         o.User = "u"; o.Passwd = "p"; o.NetType = "TeleCom"; o.StudentMode = true;
         o.IP = "1.2.3.4"; o.MAC = "AA"; o.Help = true;
       })},
      {"flag spellings on", {"-studentmode=t", "-help=True"}, O::Ok, "",
       with([](Options& o) { o.StudentMode = true; o.Help = true; })},
      {"flag spellings off", {"-studentmode", "-studentmode=F", "-help", "--help=FALSE"}, O::Ok, "",
       {}},
      {"flag takes no next argument", {"-studentmode", "false", "-user", "u", "-passwd", "p"},
       O::Ok, "", with([](Options& o) { o.StudentMode = true; })},
      {"stops at a word", {"-user", "u", "extra", "-ip", "1", "-mac", "2"}, O::Ok, "",
       with([](Options& o) { o.User = "u"; })},
      {"stops at a lone hyphen", {"-", "-user", "u"}, O::Ok, "", {}},
      {"stops after two hyphens", {"--", "-user", "u", "-bogus"}, O::Ok, "", {}},
      {"three hyphens", {"---user", "u"}, O::Fault, "bad flag syntax: ---user", {}},
      {"hyphen then =", {"-=u"}, O::Fault, "bad flag syntax: -=u", {}},
      {"two hyphens then =", {"--="}, O::Fault, "bad flag syntax: --=", {}},
      {"unknown", {"-user", "u", "--bogus=1"}, O::Fault, "flag provided but not defined: -bogus",
       {}},
      {"names are case-sensitive", {"-User", "u"}, O::Fault,
       "flag provided but not defined: -User", {}},
      {"missing value", {"-passwd", "p", "--user"}, O::Fault, "flag needs an argument: -user", {}},
      {"empty flag value", {"-studentmode="}, O::Fault,
       R"(invalid boolean value "" for -studentmode: parse error)", {}},
      {"bad flag value quoted", {"-help=y\"es\n"}, O::Fault,
       R"(invalid boolean value "y\"es\n" for -help: parse error)", {}},
      {"fault after help", {"-help", "-bogus"}, O::Fault, "flag provided but not defined: -bogus",
       {}},
      {"-h", {"-h"}, O::UsageRequested, "", {}},
      {"--h=anything", {"-user", "u", "--h=x"}, O::UsageRequested, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const ParsedOptions got = parseOptions(c.Args);
    EXPECT_EQ(got.Outcome, c.Outcome);
    EXPECT_EQ(got.Message, c.Message);
    // Values are compared only on success, because a fault keeps what was read before it: "-user u
    // --bogus=1" returns with User set to "u", while the row's Want is empty.
    if (c.Outcome == O::Ok) {
      EXPECT_EQ(got.Values, c.Want);
    }
  }
}

TEST(OptionsTest, NotesWhereEachPasswordStands) {
  using Spans = std::vector<ArgumentSpan>;
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    // Arg counts from zero and Offset is in bytes. "-passwd=two" is 11 bytes with a 3-byte value,
    // so its offset is 8. For "-passwd=" the offset is also 8, the argument's end, and the empty
    // value is still noted. In "-user -passwd" the second word is a user name, so nothing is
    // noted.
    Spans Want;
  } cases[] = {
      {"none", {"-user", "u"}, {}},
      {"next argument", {"-user", "u", "-passwd", "p w"}, {{3, 0}}},
      {"after =", {"--passwd=a=b"}, {{0, 9}}},
      {"empty after =", {"-passwd="}, {{0, 8}}},
      {"every one, the last winning", {"-passwd", "one", "-passwd=two"}, {{1, 0}, {2, 8}}},
      {"the user's value is no password", {"-user", "-passwd"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(parseOptions(c.Args).Passwords, c.Want);
  }
}

TEST(OptionsTest, UsageListsOptionsAlphabetically) {
  // Comparing the full text pins the row order, the tab before each description and the word
  // "string", which the two flags lack.
  EXPECT_EQ(usageText("./prog"),
            "Usage of ./prog:\n"
            "  -help\n    \t显示帮助信息\n"
            "  -ip string\n    \t路由器IP（必须与-mac一起使用）\n"
            "  -mac string\n    \t路由器MAC（必须与-ip一起使用）\n"
            "  -nettype string\n    \t运营商类型（telecom, unicom, cmcc）\n"
            "  -passwd string\n    \t密码\n"
            "  -studentmode\n    \t启用学生模式\n"
            "  -user string\n    \t用户名\n");
}

}  // namespace
