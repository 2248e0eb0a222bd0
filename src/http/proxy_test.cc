#include "http/proxy.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

using Env = std::map<std::string, std::string, std::less<>>;

http::EnvLookup lookupIn(const Env& env) {
  return [&env](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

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

TEST(ProxyTest, ChoosesTheProxyForAHost) {
  const struct {
    const char* Name;
    std::string Proxy, NoProxy, Host, Want;
  } cases[] = {
      {"none set", "", "", "10.9.1.3", ""},
      {"short form gets http://", "10.0.0.1:3128", "", "10.9.1.3", "http://10.0.0.1:3128"},
      {"URL form kept", "http://proxy.lan:8080/", "", "10.9.1.3", "http://proxy.lan:8080/"},
      {"blanks around the value", " http://p:1 ", "", "h", "http://p:1"},
      {"scheme in any case", "HTTP://p:1", "", "h", "HTTP://p:1"},
      {"other schemes are not used", "socks5://p:1080", "", "h", ""},
      {"https proxy is not used", "https://p:443", "", "h", ""},
      {"no host", "http://", "", "h", ""},
      {"star excludes all", "p:1", "*", "connect.rom.miui.com", ""},
      {"exact host", "p:1", "10.9.1.3", "10.9.1.3", ""},
      {"other host", "p:1", "10.9.1.3", "10.9.1.30", "http://p:1"},
      {"list with blanks and case", "p:1", "a.example, 10.9.1.3 ,B.Example", "b.example", ""},
      {"domain suffix", "p:1", "miui.com", "connect.rom.miui.com", ""},
      {"leading dot", "p:1", ".miui.com", "connect.rom.miui.com", ""},
      {"leading dot matches the domain itself", "p:1", ".miui.com", "miui.com", ""},
      {"suffix only at a dot", "p:1", "iui.com", "connect.rom.miui.com", "http://p:1"},
      {"host in upper case", "p:1", "miui.com", "CONNECT.ROM.MIUI.COM", ""},
      {"empty entries ignored", "p:1", ",,", "h", "http://p:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(http::proxyFor({c.Proxy, c.NoProxy}, c.Host), c.Want);
  }
}

}  // namespace
