#include "status/redact.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(RedactTest, MasksEveryFormASecretComesBackIn) {
  const Redactor redact({"Pa$$ w0rd!/\"密", "2209150318"});
  const struct {
    const char* Name;
    std::string Text, Want;
  } cases[] = {
      {"as typed", "pw=Pa$$ w0rd!/\"密;", "pw=******;"},
      {"as the login query encodes it", "user_password=Pa%24%24+w0rd%21%2F%22%E5%AF%86&v=5574",
       "user_password=******&v=5574"},
      {"lower-case digits", "Pa%24%24+w0rd%21%2f%22%e5%af%86", "******"},
      {"%20 for the blank", "Pa%24%24%20w0rd%21%2F%22%E5%AF%86", "******"},
      {"JSON", R"({"pw":"Pa$$ w0rd!/\"密"})", R"({"pw":"******"})"},
      {"JSON with the slash escaped", R"("Pa$$ w0rd!\/\"密")", R"("******")"},
      {"JSON, non-ASCII escaped", R"("Pa$$ w0rd!\/\"\u5bc6")", R"("******")"},
      {"JSON, upper-case escape", R"("Pa$$ w0rd!/\"\u5BC6")", R"("******")"},
      {"HTML", "<b>Pa$$ w0rd!/&quot;密</b>", "<b>******</b>"},
      {"the account, in the portal's account", "user_account=2209150318%40telecom",
       "user_account=******%40telecom"},
      {"twice", "2209150318 2209150318", "****** ******"},
      {"nothing to mask", "认证成功", "认证成功"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(redact(c.Text), c.Want);
  }
}

TEST(RedactTest, ShortAndStarrySecretsAreMaskedToo) {
  EXPECT_EQ(Redactor({"7"})("a7b77"), "a******b************");
  // A mask is not searched again for a secret made of asterisks.
  EXPECT_EQ(Redactor({"*"})("x*y"), "x******y");
  EXPECT_EQ(Redactor({""})("text"), "text");
  EXPECT_EQ(Redactor()("text"), "text");
}

TEST(RedactTest, MakesOneHarmlessLine) {
  const struct {
    const char* Name;
    std::string Text;
    std::size_t Max;
    std::string Want;
  } cases[] = {
      {"plain", "认证成功", 100, "认证成功"},
      {"lines and tabs fold into one blank", " a\r\n\r\n b\tc  \n", 100, "a b c"},
      {"NUL", std::string("a\0b", 3), 100, "a\xEF\xBF\xBD" "b"},
      {"escape sequences", "\x1b[2Jx\x7f", 100, "\xEF\xBF\xBD[2Jx\xEF\xBF\xBD"},
      {"C1 control", "a\xC2\x9B" "b", 100, "a\xEF\xBF\xBD" "b"},
      {"invalid UTF-8", "a\xFF\xC3(b", 100, "a\xEF\xBF\xBD\xEF\xBF\xBD(b"},
      {"bidirectional controls", "abc\u202Egpj.exe\u2066x\u200F", 100,
       "abc\uFFFDgpj.exe\uFFFDx\uFFFD"},
      {"line separators", "a\u2028b\u2029c", 100, "a b c"},
      {"cut at a character's end", "一二三四五", 10, "一二…"},
      {"exactly the bound", "一二三", 9, "一二三"},
      {"cut drops the blank before it", "ab     cdefgh", 6, "ab…"},
      {"a run of blanks costs one", std::string(5000, ' ') + "x" + std::string(5000, '\n'), 4,
       "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string got = harmlessLine(c.Text, c.Max);
    EXPECT_EQ(got, c.Want);
    EXPECT_LE(got.size(), c.Max);
  }
}

TEST(RedactTest, ALargeAnswerIsCutQuickly) {
  const std::string body(1 << 20, 'x');
  const std::string got = harmlessLine(Redactor({"secret"})(body), 240);
  EXPECT_EQ(got.size(), 240u);
  EXPECT_TRUE(got.ends_with("…"));
}

}  // namespace
