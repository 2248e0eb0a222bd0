/*
 * Checks the choice of a proxy in three stages: reading the variables, turning the proxy value
 * into a server, and letting no_proxy exclude a target. The real environment is not touched, since
 * lookupIn serves the variables from a map. The second test keeps no_proxy empty and the third
 * keeps the proxy at p:1, so a failure points to one of the two inputs. Each test is a table, and
 * SCOPED_TRACE puts the name of the failing case into the message.
 */
#include "http/proxy.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// The returned function refers to env and does not copy it, so the map must outlive it; here it is
// the Vars of a case, which lives as long as the table. The std::less<> in Env lets find take the
// string_view as it is.
http::EnvLookup lookupIn(const Env& env) {
  return [&env](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(name);
    // A missing name gives nullopt, a name set to "" an empty string. Both must count as unset,
    // and the table has cases for each.
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// Where both spellings of a name are set, they carry different values, such as p:1 and P:2, so the
// result shows which variable was read.
TEST(ProxyTest, ReadsOnlyTheHTTPVariables) {
  const struct {
    const char* Name;
    Env Vars;
    std::string Proxy, NoProxy;
  } cases[] = {
      {"nothing set", {}, "", ""},
      {"lower case", {{"http_proxy", "p:1"}}, "p:1", ""},
      {"upper case", {{"HTTP_PROXY", "P:2"}}, "P:2", ""},
      {"lower case first", {{"http_proxy", "p:1"}, {"HTTP_PROXY", "P:2"}}, "p:1", ""},
      {"empty lower case counts as unset", {{"http_proxy", ""}, {"HTTP_PROXY", "P:2"}}, "P:2", ""},
      {"others play no part",
       {{"ALL_PROXY", "a:1"}, {"all_proxy", "a:2"}, {"https_proxy", "s:3"}, {"HTTPS_PROXY", "s:4"}},
       "",
       ""},
      {"no_proxy before NO_PROXY", {{"no_proxy", "a"}, {"NO_PROXY", "b"}}, "", "a"},
      {"NO_PROXY", {{"NO_PROXY", "b"}}, "", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const http::ProxyEnv got = http::proxyEnvFrom(lookupIn(c.Vars));
    EXPECT_EQ(got.HTTPProxy, c.Proxy);
    EXPECT_EQ(got.NoProxy, c.NoProxy);
  }
}

// The proxy as "user:password@host:port", or "" for a direct connection.
std::string chosen(const http::ProxyServer& p) {
  // proxyFor reports a direct connection by an empty Host alone, so the other fields are not
  // looked at.
  if (p.Host.empty()) return "";
  // The colon is written even without a password, hence the expected "u:@p:3128". Host is stored
  // without brackets; those in "[fd00::1]:3128" are put back by proxyAuthority.
  return (p.HasCredentials ? p.User + ":" + p.Password + "@" : "") + http::proxyAuthority(p);
}

// An empty Want is reached in several ways: no value, a scheme other than http, no host, or an
// unusable port. 65536 is one above the largest port and yields no proxy at all, not one on port
// 80.
TEST(ProxyTest, ChoosesTheProxyForATarget) {
  const struct {
    const char* Name;
    std::string Proxy, URL, Want;
  } cases[] = {
      {"none set", "", "http://10.9.1.3:801/", ""},
      {"short form", "10.0.0.1:3128", "http://10.9.1.3:801/", "10.0.0.1:3128"},
      {"URL form, path ignored", "http://proxy.lan:8080/", "http://h/", "proxy.lan:8080"},
      {"no port means the scheme's", "http://proxy.campus", "http://h/", "proxy.campus:80"},
      {"short form without port", "proxy.campus", "http://h/", "proxy.campus:80"},
      {"empty port", "http://proxy.campus:/", "http://h/", "proxy.campus:80"},
      {"blanks around the value", " http://p:1 ", "http://h/", "p:1"},
      {"scheme in any case", "HTTP://p:1", "http://h/", "p:1"},
      {"IPv6 proxy", "http://[fd00::1]:3128", "http://h/", "[fd00::1]:3128"},
      {"user information decoded", "http://u%40campus:p%3Ass@p:3128", "http://h/",
       "u@campus:p:ss@p:3128"},
      {"user without password", "http://u@p:3128", "http://h/", "u:@p:3128"},
      {"other schemes are not used", "socks5://p:1080", "http://h/", ""},
      {"https proxy is not used", "https://p:443", "http://h/", ""},
      {"no host", "http://", "http://h/", ""},
      {"port not a number", "http://p:31x8", "http://h/", ""},
      {"port out of range", "http://p:65536", "http://h/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(chosen(http::proxyFor({c.Proxy, ""}, c.URL)), c.Want);
  }
}

TEST(ProxyTest, NoProxyTakesTheCommonForms) {
  const struct {
    const char* Name;
    std::string NoProxy, URL;
    bool Direct;
  } cases[] = {
      {"star excludes all", "*", "http://connect.rom.miui.com/generate_204", true},
      {"exact host", "10.9.1.3", "http://10.9.1.3:801/", true},
      {"other host", "10.9.1.3", "http://10.9.1.30:801/", false},
      {"list with blanks and case", "a.example, 10.9.1.3 ,B.Example", "http://b.example/", true},
      {"domain suffix", "miui.com", "http://connect.rom.miui.com/", true},
      {"leading dot", ".miui.com", "http://connect.rom.miui.com/", true},
      {"leading dot matches the domain itself", ".miui.com", "http://miui.com/", true},
      {"suffix only at a dot", "iui.com", "http://connect.rom.miui.com/", false},
      {"host in upper case", "miui.com", "http://CONNECT.ROM.MIUI.COM/", true},
      {"empty entries ignored", ",,", "http://h/", false},
      {"IPv4 range", "10.0.0.0/8", "http://10.9.1.3:801/", true},
      {"IPv4 range, outside", "10.0.0.0/8", "http://11.9.1.3/", false},
      {"IPv4 range, partial byte", "10.9.0.0/15", "http://10.8.255.1/", true},
      {"IPv4 range, partial byte outside", "10.9.0.0/15", "http://10.10.0.1/", false},
      {"range /32", "10.9.1.3/32", "http://10.9.1.3/", true},
      {"range /0", "0.0.0.0/0", "http://192.0.2.1/", true},
      {"range never matches a name", "10.0.0.0/8", "http://portal.campus/", false},
      {"range with a bad length", "10.0.0.0/33", "http://10.9.1.3/", false},
      {"host and port", "10.9.1.3:801", "http://10.9.1.3:801/", true},
      {"host and another port", "10.9.1.3:801", "http://10.9.1.3:8080/", false},
      {"host and the default port", "miui.com:80", "http://connect.rom.miui.com/", true},
      {"bracketed IPv6", "[::1]", "http://[::1]:8080/", true},
      {"bracketed IPv6 with port", "[::1]:8080", "http://[::1]:8080/", true},
      {"bracketed IPv6 with another port", "[::1]:80", "http://[::1]:8080/", false},
      {"bare IPv6, another spelling", "0:0::1", "http://[::1]/", true},
      {"IPv6 range", "fd00::/8", "http://[fd12:3456::1]/", true},
      {"IPv6 range, outside", "fd00::/8", "http://[fe80::1]/", false},
      {"IPv6 with an IPv4 tail", "::ffff:10.9.1.3", "http://[::ffff:a09:103]/", true},
      {"an IPv4 entry is no IPv6 address", "10.9.1.3", "http://[::ffff:10.9.1.3]/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The proxy value is usable in every case, so an empty Host can only come from no_proxy.
    EXPECT_EQ(http::proxyFor({"p:1", c.NoProxy}, c.URL).Host.empty(), c.Direct);
  }
}

}  // namespace
