/*
 * Compares the login query with expected strings character by character, then runs login against a
 * loopback server and checks what arrives there and what gets printed. query supplies the fixed
 * part of the expected string, so a table row spells out just the account, password, IP and MAC.
 * loginOutput wraps one login call in a capture of standard output; the server passed to it plays
 * the portal with a whole answer, a broken one or none. The failure tests also search the output
 * for the password, because the request's address carries it.
 */
#include "portal/login.h"

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "loopback_server.h"

namespace {

using namespace std::chrono_literals;

const std::string kHead =
    "callback=dr1003&jsVersion=4.2.1&lang=zh-cn&login_method=1&terminal_type=1&user_account=";

// Takes values that are encoded already and joins them as they are: account "u" with carrier
// "TeleCom" is passed as "u%40TeleCom". The first row of the table does without this helper and
// writes the whole string out, which ties the fixed pairs and their order to a literal.
std::string query(std::string account, std::string password, std::string ip, std::string mac) {
  return kHead + account + "&user_password=" + password +
         "&v=5574&wlan_ac_ip=&wlan_ac_name=" + "&wlan_user_ip=" + ip +
         "&wlan_user_ipv6=&wlan_user_mac=" + mac;
}

Config settings(std::string user, std::string password, std::string netType = "") {
  Config c;
  c.User = std::move(user);
  c.Password = std::move(password);
  c.NetType = std::move(netType);
  return c;
}

TEST(LoginTest, BuildsTheQuery) {
  const struct {
    const char* Name;
    Config Cfg;
    std::string IP, MAC, Want;
  } cases[] = {
      {"the portal's example", settings("2209150318", "Sample-Passw0rd", "telecom"), "10.9.88.77",
       "52:7E:19:C0:3B:D6",
       "callback=dr1003&jsVersion=4.2.1&lang=zh-cn&login_method=1&terminal_type=1&user_account="
       "2209150318%40telecom&user_password=Sample-Passw0rd&v=5574&wlan_ac_ip=&wlan_ac_name=&"
       "wlan_user_ip=10.9.88.77&wlan_user_ipv6=&wlan_user_mac=527e19c03bd6"},
      {"no carrier: no @", settings("2209150318", "p"), "10.9.1.100", "02:ab:cd:ef:12:34",
       query("2209150318", "p", "10.9.1.100", "02abcdef1234")},
      {"carrier case kept", settings("u", "p", "TeleCom"), "1.2.3.4", "aa",
       query("u%40TeleCom", "p", "1.2.3.4", "aa")},
      {"MAC without colons", settings("u", "p"), "ip", "527E19C03BD6",
       query("u", "p", "ip", "527e19c03bd6")},
      {"MAC with hyphens keeps them", settings("u", "p"), "ip", "52-7E-19-C0-3B-D6",
       query("u", "p", "ip", "52-7e-19-c0-3b-d6")},
      {"MAC with blanks and dots", settings("u", "p"), "ip", " 52.7E:19 ",
       query("u", "p", "ip", "+52.7e19+")},
      {"special characters stay inside their pairs", settings("a b+c", "&=% +"), "ip", "m",
       query("a+b%2Bc", "%26%3D%25+%2B", "ip", "m")},
      {"non-ASCII, one triple per byte", settings("学生", "密码"), "ip", "m",
       query("%E5%AD%A6%E7%94%9F", "%E5%AF%86%E7%A0%81", "ip", "m")},
      {"empty password", settings("u", ""), "ip", "m", query("u", "", "ip", "m")},
      {"IP sent as given", settings("u", "p"), "10.9.88.77 ", "m",
       query("u", "p", "10.9.88.77+", "m")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(loginQuery(c.Cfg, c.IP, c.MAC), c.Want);
  }
}

// Runs login against a loopback portal; returns what it printed.
std::string loginOutput(LoopbackServer& server, const Config& cfg, http::Limits limits = {}) {
  http::Client client({}, "UA");
  const PortalTarget portal{server.url(""), limits};
  // GoogleTest allows one capture of standard output at a time; GetCapturedStdout ends it, so the
  // two calls have to stay paired.
  testing::internal::CaptureStdout();
  login(cfg, "10.9.1.100", "02:AB:CD:EF:12:34", client, portal);
  return testing::internal::GetCapturedStdout();
}

TEST(LoginTest, SendsTheRequestAndPrintsTheAnswer) {
  const struct {
    const char* Name;
    std::string Answer;
    // login adds its own line break after the body, so the body "error\n" ends in two and an empty
    // body still leaves its line. A 500 gets the same wording as a 200, with just the number
    // changed.
    std::string Want;
  } cases[] = {
      {"200", "HTTP/1.1 200 OK\r\nContent-Length: 21\r\n\r\ndr1003({\"result\":1});",
       "✅ 已发送登录请求（HTTP状态码: 200）\n响应内容: dr1003({\"result\":1});\n"},
      {"500 reported alike", "HTTP/1.1 500 Oops\r\nContent-Length: 6\r\n\r\nerror\n",
       "✅ 已发送登录请求（HTTP状态码: 500）\n响应内容: error\n\n"},
      {"empty body", "HTTP/1.1 204 No Content\r\n\r\n",
       "✅ 已发送登录请求（HTTP状态码: 204）\n响应内容: \n"},
  };
  const Config cfg = settings("2209150318", "Sample-Passw0rd", "telecom");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopbackServer server([&](const std::string&, LoopbackServer::Connection& conn) {
      conn.send(c.Answer);
      return false;
    });
    EXPECT_EQ(loginOutput(server, cfg), c.Want);
    // One request per login, after a 500 too. This has to be an ASSERT, as heads()[0] below would
    // read past the end of an empty list.
    ASSERT_EQ(server.heads().size(), 1u);
    EXPECT_TRUE(server.heads()[0].starts_with("GET /eportal/portal/login?" +
                                              loginQuery(cfg, "10.9.1.100", "02:AB:CD:EF:12:34") +
                                              " HTTP/1.1\r\n"))
        << server.heads()[0];
  }
}

TEST(LoginTest, ReportsAFailedRequest) {
  http::Client client({}, "UA");
  const PortalTarget portal{"http://127.0.0.1:" + std::to_string(closedPort()), {}};
  testing::internal::CaptureStdout();
  login(settings("u", "Vv83kq"), "ip", "m", client, portal);
  const std::string out = testing::internal::GetCapturedStdout();
  // The wording after the prefix is the system's.
  EXPECT_TRUE(std::regex_match(out, std::regex("❌ 登录请求失败: [^\n]+\n"))) << out;
}

TEST(LoginTest, AFailedLoginNeverShowsThePassword) {
  // The "&" is sent as %26, so the check looks for "Vv83kq", the part before it, which reads the
  // same raw and encoded.
  const std::string password = "Vv83kq&Zq7";
  // "&again" makes the address longer at every hop, so the client is sent to a new one until its
  // redirect limit stops it.
  const auto echo = [](const std::string& target, LoopbackServer::Connection& c) {
    // Sends the request's own address back, query and password included.
    c.send("HTTP/1.1 302 Found\r\nLocation: " + target + "&again\r\nContent-Length: 0\r\n\r\n");
    return true;
  };
  const auto cut = [](const std::string&, LoopbackServer::Connection& c) {
    // Promises 50 bytes and sends 4: the head is complete, so the failure comes while the body is
    // read and gets the other prefix.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhalf");
    return false;
  };
  const auto silent = [](const std::string&, LoopbackServer::Connection& c) {
    c.hold(10s);
    return false;
  };
  const struct {
    const char* Name;
    LoopbackServer::Responder Responder;
    std::string Prefix;
  } cases[] = {
      {"redirected past the limit", echo, "❌ 登录请求失败: stopped after 10 redirects"},
      {"cut body", cut, "❌ 读取响应体失败: "},
      {"no answer in time", silent, "❌ 登录请求失败: "},
  };
  http::Limits limits;
  limits.Total = 300ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopbackServer server(c.Responder);
    const std::string out = loginOutput(server, settings("u", password), limits);
    EXPECT_TRUE(out.starts_with(c.Prefix)) << out;
    // A single line break means the failure message is the whole output, with nothing of the
    // answer printed after it.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.find("Vv83kq"), std::string::npos) << out;
  }
}

TEST(LoginTest, APortalThatNeverAnswersIsBounded) {
  LoopbackServer server([](const std::string&, LoopbackServer::Connection& c) {
    c.hold(10s);
    return false;
  });
  http::Limits limits;
  limits.Total = 300ms;
  const auto start = std::chrono::steady_clock::now();
  const std::string out = loginOutput(server, settings("u", "Vv83kq"), limits);
  // Two seconds lie between the 300 ms limit and the server's 10 s: passing shows that the client
  // gave up by itself, with room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(std::regex_match(out, std::regex("❌ 登录请求失败: [^\\n]+\\n"))) << out;
  EXPECT_EQ(out.find("Vv83kq"), std::string::npos);
}

}  // namespace
