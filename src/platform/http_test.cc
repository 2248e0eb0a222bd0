/*
 * Runs an HTTP client against a loopback server with scripted answers and checks its two calls:
 * headStatus, which gives the final status or nullopt, and get, which also gives the stage
 * reached, the body and the error text. Helpers build the raw HTTP bytes; a responder sends them
 * for a request and returns whether the connection may serve another. Each table case makes its
 * own server and client, so no idle connection carries over from one case to the next. Stalled
 * answers are held for 10 s, far beyond the limits passed in, so the client's own limit has to end
 * them.
 */
#include "platform/http.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "loopback_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// `extra` must be whole header lines, each ending in CRLF, because the blank line that ends the
// head is added right after it. Content-Length is counted from `body`, so a body with NUL bytes
// stays correctly framed.
std::string answer(int status, std::string_view body, std::string_view extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + std::string(extra) + "\r\n" + std::string(body);
}

// The length 5 matches "moved", so the client can read the redirect to its end and use the same
// connection for the next hop.
std::string redirect(std::string_view to) {
  return "HTTP/1.1 302 Found\r\nLocation: " + std::string(to) + "\r\nContent-Length: 5\r\n\r\nmoved";
}

// /hop/N redirects to /hop/N+1 until N reaches `last`, which answers `final`.
LoopbackServer::Responder chain(int last, std::string final) {
  return [last, final](const std::string& target, LoopbackServer::Connection& c) {
    // A target outside /hop/ counts as hop 0.
    const int n = target.starts_with("/hop/") ? std::stoi(target.substr(5)) : 0;
    c.send(n < last ? redirect("/hop/" + std::to_string(n + 1)) : final);
    // Only a final answer with "Connection: close" gives up the connection: it has no
    // Content-Length, so the close is what marks the end of its body.
    return n < last || final.find("Connection: close") == std::string::npos;
  };
}

// Total is shorter than Connect, so a stalled exchange ends after about 500 ms whichever phase it
// is in.
http::Limits fastLimits() {
  http::Limits l;
  l.Connect = 2000ms;
  l.Total = 500ms;
  return l;
}

TEST(HttpProbeTest, TakesTheFinalStatus) {
  const struct {
    const char* Name;
    int Redirects;
    std::string Final;
    long Want;
  } cases[] = {
      {"204", 0, answer(204, ""), 204},
      {"200 with a body", 0, answer(200, std::string(5000, 'x')), 200},
      {"302 to 200", 1, answer(200, "<html>portal</html>"), 200},
      {"302 to 204", 1, answer(204, ""), 204},
      {"nine redirects: the tenth request answers", 9, answer(204, ""), 204},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopbackServer server(chain(c.Redirects, c.Final));
    http::Client client;
    EXPECT_EQ(client.headStatus(server.url("/hop/0"), 1s), c.Want);
  }
}

TEST(HttpProbeTest, FailsWithoutAFinalAnswer) {
  {
    SCOPED_TRACE("the tenth answer redirects again");
    // /hop/0 to /hop/9 all redirect, so the tenth answer points to /hop/10. Ten recorded heads
    // show that this last hop is never requested.
    LoopbackServer server(chain(10, answer(204, "")));
    http::Client client;
    EXPECT_EQ(client.headStatus(server.url("/hop/0"), 1s), std::nullopt);
    EXPECT_EQ(server.heads().size(), 10u);
  }
  {
    SCOPED_TRACE("refused");
    http::Client client;
    EXPECT_EQ(client.headStatus("http://127.0.0.1:" + std::to_string(closedPort()) + "/", 1s),
              std::nullopt);
  }
  {
    SCOPED_TRACE("garbage");
    LoopbackServer server([](const std::string&, LoopbackServer::Connection& c) {
      c.send("SSH-2.0-OpenSSH\r\n\r\n");
      return false;
    });
    http::Client client;
    EXPECT_EQ(client.headStatus(server.url("/"), 1s), std::nullopt);
  }
}

TEST(HttpProbeTest, GivesUpAfterOneSecond) {
  LoopbackServer server([](const std::string&, LoopbackServer::Connection& c) {
    c.hold(10s);
    return false;
  });
  http::Client client;
  const auto start = Clock::now();
  EXPECT_EQ(client.headStatus(server.url("/generate_204"), 1s), std::nullopt);
  const auto took = Clock::now() - start;
  // The lower bound shows that the client waited for its limit instead of failing early; the upper
  // one leaves 500 ms for a slow machine.
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 1500ms);
}

TEST(HttpProbeTest, ReusesTheConnection) {
  LoopbackServer server([](const std::string&, LoopbackServer::Connection& c) {
    c.send(answer(204, ""));
    return true;
  });
  // One client serves all 60 requests; a client made inside the loop would open a connection each
  // time.
  http::Client client;
  for (int i = 0; i < 60; ++i) ASSERT_EQ(client.headStatus(server.url("/generate_204"), 1s), 204);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.heads().size(), 60u);
}

TEST(HttpGetTest, ReportsTheFinalAnswer) {
  // The explicit length is needed because the data holds NUL bytes: without it the string would
  // end after three bytes.
  const std::string gzipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x29\x32\x34\x30\x30\xd6\xa8\x56\x2a\x4a\x2d"
      "\x2e\xcd\x29\x51\xb2\x32\xac\xd5\xb4\xe6\x02\x00\x77\x8e\x50\xc5\x16\x00\x00\x00",
      42);
  const struct {
    const char* Name;
    int Redirects;
    std::string Final;
    long Status;
    std::string Body;
  } cases[] = {
      {"200", 0, answer(200, "dr1003({\"result\":1});"), 200, "dr1003({\"result\":1});"},
      {"500 like 200", 0, answer(500, "oops\n"), 500, "oops\n"},
      {"empty body", 0, answer(200, ""), 200, ""},
      {"binary body kept byte for byte", 0, answer(200, std::string("a\0\xff\r\n", 5)), 200,
       std::string("a\0\xff\r\n", 5)},
      {"gzip decoded", 0, answer(200, gzipped, "Content-Encoding: gzip\r\n"), 200,
       "dr1003({\"result\":1});\n"},
      {"redirects followed", 9, answer(200, "last"), 200, "last"},
      {"body until close", 0, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end", 200,
       "to the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopbackServer server(chain(c.Redirects, c.Final));
    http::Client client;
    const http::Response r = client.get(server.url("/hop/0"), fastLimits());
    EXPECT_EQ(r.Outcome, http::Stage::Answered) << r.Error;
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Body, c.Body);
    EXPECT_NE(server.heads().front().find("Accept-Encoding: "), std::string::npos);
  }
}

// RequestFailed means that no final answer arrived, BodyFailed that its head did but its body
// could not be used.
TEST(HttpGetTest, TellsARequestFailureFromABodyFailure) {
  const auto silent = [](const std::string&, LoopbackServer::Connection& c) {
    c.hold(10s);
    return false;
  };
  // Ten of the 100 promised bytes arrive before the close.
  const auto cut = [](const std::string&, LoopbackServer::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    return false;
  };
  const auto stall = [](const std::string&, LoopbackServer::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    c.hold(10s);
    return false;
  };
  // The length is honest and the body complete, so only the 1 MiB limit can fail this one.
  const auto huge = [](const std::string&, LoopbackServer::Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\n\r\n");
    c.send(std::string(2097152, 'x'));
    return true;
  };
  const auto badGzip = [](const std::string&, LoopbackServer::Connection& c) {
    c.send(answer(200, "not gzip at all", "Content-Encoding: gzip\r\n"));
    return true;
  };
  // The stall is in a redirect's body, before any final answer, so it counts as a failed request.
  // The lower-case field name also has to be recognised.
  const auto redirectStalls = [](const std::string&, LoopbackServer::Connection& c) {
    c.send("HTTP/1.1 302 Found\r\nlocation: /next\r\nContent-Length: 100\r\n\r\nonly ten b");
    c.hold(10s);
    return false;
  };
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort());
  const auto toRefused = [refused](const std::string&, LoopbackServer::Connection& c) {
    c.send(redirect(refused + "/next"));
    return true;
  };
  // An empty ErrorHas matches any text; the loop still requires the error not to be empty.
  const struct {
    const char* Name;
    LoopbackServer::Responder Responder;
    http::Stage Want;
    std::string ErrorHas;
  } cases[] = {
      {"never answers", silent, http::Stage::RequestFailed, "timed out"},
      {"closed mid-body", cut, http::Stage::BodyFailed, "transfer closed"},
      {"body stalls past the limit", stall, http::Stage::BodyFailed, "timed out"},
      {"body over 1 MiB", huge, http::Stage::BodyFailed, "response body larger than 1048576 bytes"},
      {"undecodable body", badGzip, http::Stage::BodyFailed, ""},
      {"redirect to a refused port", toRefused, http::Stage::RequestFailed, "Failed to connect"},
      {"redirect whose body stalls", redirectStalls, http::Stage::RequestFailed, "timed out"},
      {"too many redirects", chain(10, answer(200, "")), http::Stage::RequestFailed,
       "Maximum (9) redirects followed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoopbackServer server(c.Responder);
    http::Client client;
    const auto start = Clock::now();
    const http::Response r = client.get(server.url("/hop/0"), fastLimits());
    EXPECT_LT(Clock::now() - start, 1500ms);
    EXPECT_EQ(r.Outcome, c.Want);
    EXPECT_NE(r.Error.find(c.ErrorHas), std::string::npos) << r.Error;
    EXPECT_FALSE(r.Error.empty());
    // Bytes received before the failure, such as the ten of a cut body, must not be handed out.
    EXPECT_EQ(r.Body, "");
  }
}

TEST(HttpGetTest, RefusedConnectionNamesTheCause) {
  http::Client client;
  const http::Response r =
      client.get("http://127.0.0.1:" + std::to_string(closedPort()) + "/x?secret=1", fastLimits());
  EXPECT_EQ(r.Outcome, http::Stage::RequestFailed);
  EXPECT_NE(r.Error.find("Couldn't connect to server"), std::string::npos) << r.Error;
  // The query string must stay out of the error text, since it can carry credentials.
  EXPECT_EQ(r.Error.find("secret"), std::string::npos) << r.Error;
}

}  // namespace
