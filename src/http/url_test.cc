/*
 * Table-driven checks of URL splitting, resolving and escaping. Each table row pairs an input with
 * the exact string or parts wanted, and a loop runs every row through the function under test.
 * Failures use EXPECT, so one bad row does not hide the rest, and SCOPED_TRACE puts the row's
 * input into the failure message.
 */
#include "http/url.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using http::escapeLocation;
using http::hostOf;
using http::resolveReference;
using http::schemeOf;
using http::withoutFragment;

struct Case {
  std::string In;
  std::string Want;
};

TEST(UrlTest, ResolvesTheRFCExamples) {
  // RFC 3986, sections 5.4.1 and 5.4.2, against its base URI.
  const std::string base = "http://a/b/c/d;p?q";
  // Resolving drops what follows the last slash of the base path: "/b/c/d;p" becomes "/b/c/", so
  // "g" gives "/b/c/g". Each ".." then removes one more segment, and surplus ones stop at the
  // root, which is why "../../../g" still gives "/g". Dots after "?" or "#" are plain text and
  // stay.
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // the strict parser's answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(resolveReference(base, c.In), c.Want);
  }
}

// A relative path needs a slash put before it here, or "next" would run into the port as
// "801next". "?r" has no path of its own and takes over the base's empty one, so no slash appears.
TEST(UrlTest, ResolvesAgainstABaseWithoutPath) {
  EXPECT_EQ(resolveReference("http://10.9.1.3:801", "next?a=1"), "http://10.9.1.3:801/next?a=1");
  EXPECT_EQ(resolveReference("http://10.9.1.3:801?q", "?r"), "http://10.9.1.3:801?r");
}

TEST(UrlTest, EscapesWhatALocationCannotHold) {
  // "%41" must come out unchanged, or a value that is already escaped would be escaped twice. The
  // two Chinese characters are six bytes in UTF-8 and so give six escapes.
  const Case cases[] = {
      {"/a b", "/a%20b"},
      {"/登录", "/%E7%99%BB%E5%BD%95"},
      {"/x?a=%41&b=\"<>\"", "/x?a=%41&b=%22%3C%3E%22"},
      {"http://h/p?q#f", "http://h/p?q#f"},
      {std::string("/\x01\x7f", 3), "/%01%7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(escapeLocation(c.In), c.Want);
  }
}

TEST(UrlTest, TakesSchemeHostAndPort) {
  const struct {
    std::string URL, Scheme, Host;
    int Port;
  } cases[] = {
      {"http://connect.rom.miui.com/generate_204", "http", "connect.rom.miui.com", 80},
      {"HTTPS://User:pw@Portal.Example:8443/x", "https", "portal.example", 8443},
      {"https://h/", "https", "h", 443},
      {"http://10.9.1.3:801?q", "http", "10.9.1.3", 801},
      {"http://[::1]:8080/", "http", "::1", 8080},
      {"http://[fe80::1]/", "http", "fe80::1", 80},
      {"http://h:/", "http", "h", 80},
      {"http://u@h:x/", "http", "h", 0},
      {"http://h:65536/", "http", "h", 0},
      {"http://h:0/", "http", "h", 0},
      {"ftp://h/", "ftp", "h", 0},
      {"/relative", "", "", 0},
      {"http:no-authority", "http", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.URL);
    EXPECT_EQ(schemeOf(c.URL), c.Scheme);
    EXPECT_EQ(hostOf(c.URL), c.Host);
    EXPECT_EQ(http::portOf(c.URL), c.Port);
  }
  // The cut is at the first "#", so a second one goes with the fragment.
  EXPECT_EQ(withoutFragment("http://h/p?q#f#g"), "http://h/p?q");
}

TEST(UrlTest, SplitsAnAuthority) {
  // The last "@" ends the user information, as "a@b@p" shows, and its escapes are left undecoded.
  // "p:" must give an empty Port, not nullopt.
  const struct {
    std::string In;
    std::optional<std::string> UserInfo;
    std::string Host;
    std::optional<std::string> Port;
  } cases[] = {
      {"proxy.campus", std::nullopt, "proxy.campus", std::nullopt},
      {"p:3128", std::nullopt, "p", "3128"},
      {"u:p%40ss@p:3128", "u:p%40ss", "p", "3128"},
      {"a@b@p", "a@b", "p", std::nullopt},
      {"[::1]:80", std::nullopt, "::1", "80"},
      {"[::1]", std::nullopt, "::1", std::nullopt},
      {"p:", std::nullopt, "p", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    const http::AuthorityParts a = http::splitAuthority(c.In);
    EXPECT_EQ(a.UserInfo, c.UserInfo);
    EXPECT_EQ(a.Host, c.Host);
    EXPECT_EQ(a.Port, c.Port);
  }
  // "%3a" shows that lower-case digits count. "%zz" and the cut-off "%4" are no escapes and stay.
  EXPECT_EQ(http::percentDecode("p%40ss%3a%zz%4"), "p@ss:%zz%4");
}

}  // namespace
