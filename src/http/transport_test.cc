// The system's HTTP transport (platform/http.h), alone and under the client
// that every request goes through.
#include "platform/http.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "http/client.h"
#include "loopback_server.h"
#include "test_env.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string answer(int status, std::string_view body, std::string_view extra = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) +
         "\r\n" + std::string(body);
}

std::string redirect(std::string_view to) {
  return "HTTP/1.1 302 Found\r\nLocation: " + std::string(to) +
         "\r\nContent-Length: 5\r\n\r\nmoved";
}

LoopbackServer::Responder always(std::string bytes, bool keepOpen = true) {
  return [bytes, keepOpen](const std::string&, LoopbackServer::Connection& c) {
    c.send(bytes);
    return keepOpen;
  };
}

// Sends the bytes, then neither more nor a close.
LoopbackServer::Responder stallAfter(std::string bytes) {
  return [bytes](const std::string&, LoopbackServer::Connection& c) {
    c.send(bytes);
    c.hold(10s);
    return false;
  };
}

http::Request request(const LoopbackServer& server, bool wantBody,
                      std::chrono::milliseconds limit = 1s) {
  http::Request r;
  r.URL = server.url("/x");
  r.UserAgent = "Tidewell-Test/1";
  r.Deadline = Clock::now() + limit;
  r.ConnectLimit = limit;
  r.WantBody = [wantBody](const http::Head&) { return wantBody; };
  r.MaxBody = 1 << 20;
  return r;
}

TEST(TransportTest, ReadsOneExchange) {
  const struct {
    const char* Name;
    std::string Reply;
    int Status;
    std::string Location, Encoding, Body;
  } cases[] = {
      {"200", answer(200, "dr1003({});"), 200, "", "", "dr1003({});"},
      {"binary body byte for byte", answer(200, std::string("a\0\xff\r\n", 5)), 200, "", "",
       std::string("a\0\xff\r\n", 5)},
      {"gzip left as sent", answer(200, "\x1f\x8b", "Content-Encoding: gzip\r\n"), 200, "", "gzip",
       "\x1f\x8b"},
      {"body until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end", 200, "", "",
       "to the end"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200,
       "", "", "abc"},
      {"interim head skipped", "HTTP/1.1 100 Continue\r\n\r\n" + answer(500, "oops"), 500, "", "",
       "oops"},
      {"a redirect is reported, not followed",
       "HTTP/1.1 302 Found\r\nlocation:  /next \r\nLocation: /second\r\nContent-Length: 0\r\n\r\n",
       302, "/next", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Wine 8's WinHTTP takes a 100 head for the answer; Windows' does not.
    if (runningUnderWine() && c.Status == 500) continue;
    LoopbackServer server(always(c.Reply, false));
    http::Transport t;
    const http::Exchange x = t.roundTrip(request(server, true));
    EXPECT_TRUE(x.HeadIn);
    EXPECT_EQ(x.Error, "");
    EXPECT_EQ(x.Answer.Status, c.Status);
    EXPECT_EQ(x.Answer.Location, c.Location);
    EXPECT_EQ(x.Answer.ContentEncoding, c.Encoding);
    EXPECT_EQ(x.Body, c.Body);
    EXPECT_EQ(server.heads().size(), 1u);
  }
}

TEST(TransportTest, StopsAtTheHeadWhenNoBodyIsWanted) {
  LoopbackServer server(stallAfter("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b"));
  http::Transport t;
  const auto start = Clock::now();
  const http::Exchange x = t.roundTrip(request(server, false));
  EXPECT_LT(Clock::now() - start, 300ms);
  EXPECT_TRUE(x.HeadIn);
  EXPECT_EQ(x.Error, "");
  EXPECT_EQ(x.Answer.Status, 200);
  EXPECT_EQ(x.Body, "");
}

TEST(TransportTest, ReportsWhatFailed) {
  const struct {
    const char* Name;
    LoopbackServer::Responder Responder;
    bool HeadIn;
    bool TooLarge;
  } cases[] = {
      {"never answers", stallAfter(""), false, false},
      {"half a head", stallAfter("HTTP/1.1 200 OK\r\nContent-Le"), false, false},
      {"garbage", always("SSH-2.0-OpenSSH\r\n\r\n", false), false, false},
      {"closed mid-body", always("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b", false),
       true, false},
      {"body stalls past the deadline",
       stallAfter("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b"), true, false},
      {"body over the cap", always(answer(200, std::string(2 << 20, 'x'))), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopbackServer server(c.Responder);
    http::Transport t;
    const auto start = Clock::now();
    const http::Exchange x = t.roundTrip(request(server, true, 500ms));
    const auto took = Clock::now() - start;
    EXPECT_LT(took, 800ms);
    EXPECT_EQ(x.HeadIn, c.HeadIn);
    EXPECT_EQ(x.BodyTooLarge, c.TooLarge);
    EXPECT_NE(x.Error.empty(), !c.TooLarge) << x.Error;
  }
  http::Transport t;
  http::Request r;
  r.URL = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  r.Deadline = Clock::now() + 1s;
  const http::Exchange refused = t.roundTrip(r);
  EXPECT_FALSE(refused.HeadIn);
  EXPECT_NE(refused.Error, "");
}

TEST(TransportTest, KeepsTheConnectionForTheNextExchange) {
  LoopbackServer server(always(answer(204, "")));
  http::Transport t;
  for (int i = 0; i < 60; ++i) ASSERT_EQ(t.roundTrip(request(server, false)).Answer.Status, 204);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.heads().size(), 60u);
}

TEST(TransportTest, SendsOnlyTheHeadersAskedFor) {
  LoopbackServer server(always(answer(204, "")));
  http::Transport t;
  http::Request probe = request(server, false);
  t.roundTrip(probe);
  http::Request login = request(server, true);
  login.AskGzip = true;
  t.roundTrip(login);
  const auto heads = server.heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_NE(heads[0].find("\r\nUser-Agent: Tidewell-Test/1\r\n"), std::string::npos) << heads[0];
  EXPECT_EQ(heads[0].find("Accept-Encoding"), std::string::npos) << heads[0];
  EXPECT_NE(heads[1].find("\r\nAccept-Encoding: gzip\r\n"), std::string::npos) << heads[1];
}

TEST(TransportTest, UsesTheProxyItIsGivenAndNoOther) {
  LoopbackServer proxy(always(answer(204, "")));
  LoopbackServer direct(always(answer(204, "")));
  // The environment names `direct` as a proxy and exempts the target from
  // any: the transport must look at neither.
  setTestEnv("http_proxy", direct.url("").c_str());
  setTestEnv("ALL_PROXY", direct.url("").c_str());
  setTestEnv("no_proxy", "127.0.0.2");
  setTestEnv("NO_PROXY", "*");
  http::Transport t;
  http::Request r = request(proxy, false);
  r.URL = "http://127.0.0.2:9/generate_204";  // if sent directly, refused on loopback
  r.Proxy = {"127.0.0.1", proxy.port(), false, "", ""};
  const http::Exchange x = t.roundTrip(r);
  for (const char* name : {"http_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) unsetTestEnv(name);
  EXPECT_EQ(x.Answer.Status, 204) << x.Error;
  ASSERT_EQ(proxy.heads().size(), 1u);
  EXPECT_TRUE(proxy.heads()[0].starts_with("GET http://127.0.0.2:9/generate_204 HTTP/1.1\r\n"));
  EXPECT_TRUE(direct.heads().empty());
}

// A proxy that wants Basic credentials "u@campus:p:ss" (sent as
// "u@campus:p:ss" base64-encoded) before it answers 204.
LoopbackServer::Responder proxyWithPassword() {
  return [](const std::string&, LoopbackServer::Connection& c) {
    if (c.head().find("\r\nProxy-Authorization: Basic dUBjYW1wdXM6cDpzcw==\r\n") !=
        std::string::npos) {
      c.send(answer(204, ""));
    } else {
      c.send(answer(407, "who are you?", "Proxy-Authenticate: Basic realm=\"campus\"\r\n"));
    }
    return true;
  };
}

TEST(TransportTest, AnswersTheProxysChallenge) {
  const struct {
    const char* Name;
    bool Credentials;
    std::string User, Password;
    int Status;
  } cases[] = {
      {"right credentials", true, "u@campus", "p:ss", 204},
      {"wrong credentials", true, "u@campus", "guess", 407},
      {"no credentials", false, "", "", 407},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopbackServer proxy(proxyWithPassword());
    http::Transport t;
    http::Request r = request(proxy, true);
    r.URL = "http://127.0.0.2:9/generate_204";
    r.Proxy = {"127.0.0.1", proxy.port(), c.Credentials, c.User, c.Password};
    const http::Exchange x = t.roundTrip(r);
    EXPECT_EQ(x.Error, "");
    EXPECT_EQ(x.Answer.Status, c.Status);
    if (!c.Credentials) {
      for (const std::string& head : proxy.heads()) {
        EXPECT_EQ(head.find("Proxy-Authorization"), std::string::npos) << head;
      }
    }
  }
}

// The portable layer over the real transport.

// /hop/N redirects to /hop/N+1 until N reaches `last`, which answers `final`.
LoopbackServer::Responder chain(int last, std::string final) {
  return [last, final](const std::string& target, LoopbackServer::Connection& c) {
    const int n = target.starts_with("/hop/") ? std::stoi(target.substr(5)) : 0;
    c.send(n < last ? redirect("/hop/" + std::to_string(n + 1)) : final);
    return true;
  };
}

TEST(ClientTest, FollowsRedirectsUpToTenRequests) {
  {
    LoopbackServer server(chain(9, answer(204, "")));
    http::Client client({}, "UA");
    EXPECT_EQ(client.headStatus(server.url("/hop/0"), 1s), 204);
    EXPECT_EQ(server.heads().size(), 10u);
  }
  {
    LoopbackServer server(chain(10, answer(204, "")));
    http::Client client({}, "UA");
    EXPECT_EQ(client.headStatus(server.url("/hop/0"), 1s), std::nullopt);
    EXPECT_EQ(server.heads().size(), 10u);
  }
}

TEST(ClientTest, TheProbeTakesTheStatusAtTheHead) {
  LoopbackServer server(stallAfter("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"));
  http::Client client({}, "UA");
  const auto start = Clock::now();
  EXPECT_EQ(client.headStatus(server.url("/generate_204"), 1s), 200);
  EXPECT_LT(Clock::now() - start, 300ms);
}

TEST(ClientTest, OneDeadlineCoversEveryHop) {
  // Each hop answers after 300 ms: the fourth would end past one second.
  const auto slowHops = [](const std::string& target, LoopbackServer::Connection& c) {
    c.hold(300ms);
    const int n = target.starts_with("/hop/") ? std::stoi(target.substr(5)) : 0;
    c.send(redirect("/hop/" + std::to_string(n + 1)));
    return true;
  };
  const struct {
    const char* Name;
    LoopbackServer::Responder Responder;
  } cases[] = {{"silent", stallAfter("")}, {"slow hops", slowHops}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopbackServer server(c.Responder);
    http::Client client({}, "UA");
    const auto start = Clock::now();
    EXPECT_EQ(client.headStatus(server.url("/hop/0"), 1s), std::nullopt);
    const auto took = Clock::now() - start;
    // Seen twice under Wine on a busy machine: over in milliseconds. How far
    // the requests got tells a refused connection from a failed exchange.
    EXPECT_GE(took, 900ms) << server.heads().size() << " requests reached the server";
    EXPECT_LT(took, 1200ms);
  }
}

TEST(ClientTest, AMalformedStatusLineIsNoAnswer) {
  for (const std::string status : {"2OO", "99", "600"}) {
    SCOPED_TRACE(status);
    LoopbackServer server(always("HTTP/1.1 " + status + " OK\r\nContent-Length: 2\r\n\r\nok"));
    http::Client client({}, "UA");
    const http::FetchResult r = client.get(server.url("/x"), http::Limits{1s, 1s});
    EXPECT_EQ(r.Outcome, http::Stage::RequestFailed);
    EXPECT_NE(r.Error, "");
    EXPECT_EQ(client.headStatus(server.url("/x"), 1s), std::nullopt);
  }
}

TEST(ClientTest, ReadsAnEmptyGzipAnswer) {
  LoopbackServer server(always(answer(200, "", "Content-Encoding: gzip\r\n")));
  http::Client client({}, "UA");
  const http::FetchResult r = client.get(server.url("/x"), http::Limits{});
  EXPECT_EQ(r.Outcome, http::Stage::Answered) << r.Error;
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.Body, "");
}

TEST(ClientTest, TheProxyOfTheEnvironmentWithCredentials) {
  LoopbackServer proxy(proxyWithPassword());
  http::Client client({"http://u%40campus:p%3Ass@127.0.0.1:" + std::to_string(proxy.port()), ""},
                      "UA");
  EXPECT_EQ(client.headStatus("http://127.0.0.2:9/generate_204", 1s), 204);
}

TEST(ClientTest, ReadsAndDecodesTheFinalBody) {
  const std::string gzipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x29\x32\x34\x30\x30\xd6\xa8\x56\x2a\x4a\x2d"
      "\x2e\xcd\x29\x51\xb2\x32\xac\xd5\xb4\xe6\x02\x00\x77\x8e\x50\xc5\x16\x00\x00\x00",
      42);
  const struct {
    const char* Name;
    std::string Final;
    std::string Body;
  } cases[] = {
      {"gzip", answer(200, gzipped, "Content-Encoding: gzip\r\n"), "dr1003({\"result\":1});\n"},
      {"utf-8 as a coding", answer(200, "认证成功", "Content-Encoding: utf-8\r\n"), "认证成功"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopbackServer server(chain(2, c.Final));
    http::Client client({}, "UA");
    const http::FetchResult r = client.get(server.url("/hop/0"), http::Limits{});
    EXPECT_EQ(r.Outcome, http::Stage::Answered) << r.Error;
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Body, c.Body);
  }
}

}  // namespace
