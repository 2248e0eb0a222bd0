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

TEST(UrlTest, ResolvesAgainstABaseWithoutPath) {
  EXPECT_EQ(resolveReference("http://10.9.1.3:801", "next?a=1"), "http://10.9.1.3:801/next?a=1");
  EXPECT_EQ(resolveReference("http://10.9.1.3:801?q", "?r"), "http://10.9.1.3:801?r");
}

TEST(UrlTest, EscapesWhatALocationCannotHold) {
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

TEST(UrlTest, TakesSchemeAndHost) {
  const struct {
    std::string URL, Scheme, Host;
  } cases[] = {
      {"http://connect.rom.miui.com/generate_204", "http", "connect.rom.miui.com"},
      {"HTTPS://User:pw@Portal.Example:8443/x", "https", "portal.example"},
      {"http://10.9.1.3:801?q", "http", "10.9.1.3"},
      {"http://[::1]:80/", "http", "::1"},
      {"ftp://h/", "ftp", "h"},
      {"/relative", "", ""},
      {"http:no-authority", "http", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.URL);
    EXPECT_EQ(schemeOf(c.URL), c.Scheme);
    EXPECT_EQ(hostOf(c.URL), c.Host);
  }
  EXPECT_EQ(withoutFragment("http://h/p?q#f#g"), "http://h/p?q");
}

}  // namespace
