/*
 * Runs config texts through the strict parser and compares the resulting settings or the exact
 * error text. Most tests hand a table of cases to one shared check, with small builders supplying
 * the expected settings and messages. The student mode test loops by itself, as it looks at a
 * single field, and the last test reads the template directly. The texts are built in memory, so
 * no config.txt is needed.
 */
#include "config/config_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kAccountError = "请在 'config.txt' 中填写用户名和密码";
const std::string kLong1 = "line 1 is too long: over 65535 bytes";

std::string carrierError(const std::string& value) {
  return "错误：运营商类型必须为空、telecom、unicom或cmcc（不区分大小写），当前值: " + value;
}

// Fills the aggregate in the order Config declares its fields; the last {} is Interface, which
// stays empty. A field added or moved there must be matched here.
Config cfg(std::string user, std::string password, std::string netType = "", bool student = false,
           std::string ip = "", std::string mac = "") {
  return Config{std::move(user), std::move(password), std::move(netType), student, std::move(ip),
                std::move(mac), {}};
}

struct Case {
  const char* Name;
  std::string Text;
  Config Want;        // when Error is empty
  std::string Error;
};

// An ASSERT that fails returns from this function, so the rows after it do not run; the trace
// names the row that failed.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Result<Config> got = parseConfigText(c.Text);
    // A row with an Error never looks at Want, which is why such rows leave it as {}.
    if (!c.Error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message, c.Error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Message;
    EXPECT_EQ(got->User, c.Want.User);
    EXPECT_EQ(got->Password, c.Want.Password);
    EXPECT_EQ(got->NetType, c.Want.NetType);
    EXPECT_EQ(got->StudentMode, c.Want.StudentMode);
    EXPECT_EQ(got->RouterIP, c.Want.RouterIP);
    EXPECT_EQ(got->RouterMAC, c.Want.RouterMAC);
    EXPECT_EQ(got->Interface, c.Want.Interface);
  }
}

TEST(ConfigFileTest, ReadsLinesKeysAndValues) {
  // Lines end at LF only. "User=u\rPassword=p\r" is thus one line whose first = gives User the
  // value "u\rPassword=p", and Password stays empty. A BOM is not trimmed: before User it makes a
  // key that matches no field, and before # it leaves a line without =, which is skipped.
  check({
      {"template filled in", [] {
         std::string t(configTemplate());
         // The line feeds in the pattern skip the "User=" inside the comment line above it. The 7
         // is the pattern's length, and a pattern not found would make replace throw.
         t.replace(t.find("\nUser=\n"), 7, "\nUser=2209150318\n");
         t.replace(t.find("\nPassword=\n"), 11, "\nPassword=Sample-Passw0rd\n");
         return t;
       }(), cfg("2209150318", "Sample-Passw0rd"), ""},
      {"CRLF", "User=u\r\nPassword=p\r\nRouter_IP=1.2.3.4\r\nRouter_MAC=AA\r\n",
       cfg("u", "p", "", false, "1.2.3.4", "AA"), ""},
      {"last line without LF, CR dropped", "User=u\nPassword=p\r", cfg("u", "p"), ""},
      {"CR inside a value stays", "User=u\nPassword=a\rb\n", cfg("u", "a\rb"), ""},
      {"CR-only line ends make one line", "User=u\rPassword=p\r", {}, kAccountError},
      {"CR-only template is one comment", "# c\rUser=u\rPassword=p\r", {}, kAccountError},
      {"white space around keys and values",
       " \tUser\xe3\x80\x80=\xc2\xa0 u \xc2\x85\n\xe3\x80\x80Password = p\t\n", cfg("u", "p"), ""},
      {"white space inside values stays", "User=a b\nPassword=p\xe3\x80\x80q\tr\n",
       cfg("a b", "p\xe3\x80\x80q\tr"), ""},
      {"keys are case-sensitive", "user=x\nUser=u\nPASSWORD=y\nPassword=p\n", cfg("u", "p"), ""},
      {"= and # inside values", "User=u#1\nPassword==a=b# c\n", cfg("u#1", "=a=b# c"), ""},
      {"quotes stay", "User=\"u\"\nPassword='p'\n", cfg("\"u\"", "'p'"), ""},
      {"comments may hold keys", "User=u\nPassword=p\n# Router_IP=1.2.3.4\n  #Router_MAC=AA\n",
       cfg("u", "p"), ""},
      {"lines without = and empty keys are skipped", "User=u\nnonsense\n=x\nPassword=p\n\n",
       cfg("u", "p"), ""},
      {"the last line of a key wins", "User=a\nPassword=p\nUser=u\n", cfg("u", "p"), ""},
      {"a later empty User empties it", "User=u\nPassword=p\nUser=\n", {}, kAccountError},
      {"one router key alone", "User=u\nPassword=p\nRouter_IP=10.9.88.77\n",
       cfg("u", "p", "", false, "10.9.88.77"), ""},
      {"BOM before a comment does no harm", "\xef\xbb\xbf# c\nUser=u\nPassword=p\n",
       cfg("u", "p"), ""},
      {"BOM before a key hides it", "\xef\xbb\xbfUser=u\nPassword=p\n", {}, kAccountError},
      {"empty file", "", {}, kAccountError},
      {"the template itself", std::string(configTemplate()), {}, kAccountError},
  });
}

TEST(ConfigFileTest, StudentModeIsOnOnlyForOne) {
  // Values are compared as text after trimming: " 1\t" becomes "1" and counts, while "01" and "1 #
  // on" stay different strings.
  const struct {
    std::string Value;
    bool Want;
  } cases[] = {{"1", true},  {" 1\t", true}, {"0", false},  {"true", false},
               {"yes", false}, {"01", false}, {"", false}, {"1 # on", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    const Result<Config> got = parseConfigText("User=u\nPassword=p\nStudent_Mode=" + c.Value);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->StudentMode, c.Want);
  }
}

TEST(ConfigFileTest, ChecksTheCarrier) {
  const std::string base = "User=u\nPassword=p\nNet_Type=";
  // Case is folded only for the comparison, so the accepted rows expect the spelling as entered.
  // The Kelvin row folds to "kmcc", which is no carrier.
  check({
      {"mixed case kept", base + "TELECOM", cfg("u", "p", "TELECOM"), ""},
      {"Unicom", base + " Unicom ", cfg("u", "p", "Unicom"), ""},
      {"dotted capital I lower-cases to i", base + "un\xc4\xb0" "com",
       cfg("u", "p", "un\xc4\xb0" "com"), ""},
      {"white space only is empty", base + "\xe3\x80\x80 \t", cfg("u", "p"), ""},
      {"ctcc", base + "ctcc", {}, carrierError("ctcc")},
      {"Kelvin sign lower-cases to k", base + "\xe2\x84\xaa" "mcc", {},
       carrierError("\xe2\x84\xaa" "mcc")},
      {"account checked first", "User=u\nNet_Type=ctcc\n", {}, kAccountError},
  });
}

TEST(ConfigFileTest, ReadsTheAdapter) {
  auto with = [](std::string adapter) {
    Config c = cfg("u", "p");
    c.Interface = std::move(adapter);
    return c;
  };
  const std::string base = "User=u\nPassword=p\n";
  check({
      {"none", base, cfg("u", "p"), ""},
      {"a name, trimmed", base + "Interface = eth1 \r\n", with("eth1"), ""},
      {"blanks inside stay", base + "Interface=以太网 2", with("以太网 2"), ""},
      {"a MAC", base + "Interface=52:7E:19:C0:3B:D6", with("52:7E:19:C0:3B:D6"), ""},
      {"the last wins", base + "Interface=eth1\nInterface=wlan0\n", with("wlan0"), ""},
      {"a comment sets nothing", base + "# Interface=eth1\n", cfg("u", "p"), ""},
      {"the key's case counts", base + "interface=eth1\n", cfg("u", "p"), ""},
  });
}

TEST(ConfigFileTest, LimitsLineLength) {
  const std::string max(kMaxLineBytes, 'x');
  const std::string over(kMaxLineBytes + 1, 'x');
  const std::string base = "User=u\nPassword=p\n";
  check({
      {"65535 bytes", base + "#" + max.substr(1) + "\n", cfg("u", "p"), ""},
      {"65535 bytes with the CR", base + "#" + max.substr(2) + "\r\n", cfg("u", "p"), ""},
      {"65535 bytes unterminated", base + "#" + max.substr(1), cfg("u", "p"), ""},
      {"a 65535-byte value", "User=u\nPassword=" + max.substr(9) + "\n",
       cfg("u", max.substr(9)), ""},
      {"65536 bytes", base + over + "\n", {}, "line 3 is too long: over 65535 bytes"},
      {"65536 bytes with the CR", base + max + "\r\n", {}, "line 3 is too long: over 65535 bytes"},
      {"65536 bytes unterminated", base + over, {}, "line 3 is too long: over 65535 bytes"},
      {"a long line wins over a missing account", over + "\nUser=u\n", {}, kLong1},
  });
}

TEST(ConfigFileTest, TemplateHasSeventeenLines) {
  const std::string_view t = configTemplate();
  // Counted in UTF-8 bytes, not characters, so an edit of the template's wording is likely to
  // change it.
  EXPECT_EQ(t.size(), 732u);
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 17);
  EXPECT_EQ(t.find('\r'), std::string_view::npos);
  EXPECT_TRUE(t.ends_with("Router_IP=\nRouter_MAC=\n"));
  EXPECT_TRUE(t.starts_with("# 校园网登陆脚本信息设置：（注意请不要改变格式）\n"));
}

}  // namespace
