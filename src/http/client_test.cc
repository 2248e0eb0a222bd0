/*
 * Runs fetch against scripted answers instead of a network, and gunzip against a small sample.
 * Each FetchTest gives a list of exchanges to a Recording, passes its roundTrip to fetch, then
 * checks the result, the requests collected on the way, or both. Script, Requests and WantedBody
 * share one index, the hop number, so a test can tie what was asked to what was answered.
 * GunzipTest calls the decoder directly and needs no Recording.
 */
#include "http/client.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/gzip.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// "dr1003({\"result\":1});\n", gzipped.
const std::string kGzipped(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x29\x32\x34\x30\x30\xd6\xa8\x56\x2a\x4a\x2d"
    "\x2e\xcd\x29\x51\xb2\x32\xac\xd5\xb4\xe6\x02\x00\x77\x8e\x50\xc5\x16\x00\x00\x00",
    42);
// 22 bytes long. GunzipTest derives its limits from this size, and the error text it expects names
// 21.
const std::string kPlain = "dr1003({\"result\":1});\n";

// Builds an exchange whose head arrived. The defaults leave Location, body and content coding
// empty, so answer(204) is a bare status. Mind the order: the body comes before the encoding here,
// while Answer takes the encoding right after the location.
http::Exchange answer(int status, std::string location = "", std::string body = "",
                      std::string encoding = "") {
  http::Exchange x;
  x.HeadIn = true;
  x.Answer = {status, std::move(location), std::move(encoding)};
  x.Body = std::move(body);
  return x;
}

// Builds an exchange that failed before a head came: HeadIn keeps its default and only Error is
// set. A failure after the head is made from answer() with Error added, as in
// BodyFailuresFollowAFinalHead.
http::Exchange noHead(std::string error) {
  http::Exchange x;
  x.Error = std::move(error);
  return x;
}

// Plays a recorded list of exchanges and notes every request and whether its
// body was wanted; the body is dropped where it was not.
struct Recording {
  explicit Recording(std::vector<http::Exchange> script) : Script(std::move(script)) {}

  std::vector<http::Exchange> Script;
  std::vector<http::Request> Requests;
  std::vector<bool> WantedBody;

  // The returned function keeps a pointer to this Recording, which must therefore stay in place
  // and outlive each use of it.
  http::RoundTrip roundTrip() {
    return [this](const http::Request& r) {
      Requests.push_back(r);
      // The request was stored first, so the newest index picks the matching answer: the third
      // request gets Script[2]. at() throws when there are more requests than scripted answers,
      // which fails the test instead of reading past the end.
      http::Exchange x = Script.at(Requests.size() - 1);
      // Without a head there is no Answer to judge, so HeadIn is tested before WantBody is called.
      const bool want = x.HeadIn && r.WantBody(x.Answer);
      WantedBody.push_back(want);
      if (!want) x.Body.clear();
      return x;
    };
  }

  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto& r : Requests) out.push_back(r.URL);
    return out;
  }
};

// ConnectLimit, Proxy and MaxBody keep their defaults. The deadline is an absolute time taken at
// the call; ten seconds are ample, as scripted answers involve no waiting.
http::FetchOptions options(bool readBody) {
  http::FetchOptions o;
  o.Deadline = Clock::now() + 10s;
  o.ReadBody = readBody;
  o.UserAgent = "UA/1";
  return o;
}

using Urls = std::vector<std::string>;

TEST(FetchTest, FollowsRedirectsByStatusAndLocation) {
  const struct {
    const char* Name;
    std::vector<http::Exchange> Script;
    int Status;
    Urls Want;
  } cases[] = {
      {"no redirect", {answer(204)}, 204, {"http://h/generate_204"}},
      {"301 302 303 307 308 followed",
       {answer(301, "/1"), answer(302, "/2"), answer(303, "/3"), answer(307, "/4"),
        answer(308, "/5"), answer(200)},
       200,
       {"http://h/generate_204", "http://h/1", "http://h/2", "http://h/3", "http://h/4",
        "http://h/5"}},
      {"relative location resolved",
       {answer(302, "../x/y?z=1"), answer(200)},
       200,
       {"http://h/generate_204", "http://h/x/y?z=1"}},
      {"absolute location, other host",
       {answer(302, "http://10.9.1.3:801/p#frag"), answer(204)},
       204,
       {"http://h/generate_204", "http://10.9.1.3:801/p"}},
      {"location blanks trimmed and escaped",
       {answer(302, " /a b "), answer(204)},
       204,
       {"http://h/generate_204", "http://h/a%20b"}},
      {"304 is final", {answer(304, "/x")}, 304, {"http://h/generate_204"}},
      {"300 is final", {answer(300, "/x")}, 300, {"http://h/generate_204"}},
      {"302 without Location is final", {answer(302)}, 302, {"http://h/generate_204"}},
      {"302 with a blank Location is final", {answer(302, "  ")}, 302, {"http://h/generate_204"}},
      {"redirect to ftp is final", {answer(302, "ftp://h/x")}, 302, {"http://h/generate_204"}},
      {"redirect to https followed",
       {answer(301, "https://h/"), answer(204)},
       204,
       {"http://h/generate_204", "https://h/"}},
      {"nine redirects: the tenth request answers",
       {answer(302, "/1"), answer(302, "/2"), answer(302, "/3"), answer(302, "/4"),
        answer(302, "/5"), answer(302, "/6"), answer(302, "/7"), answer(302, "/8"),
        answer(302, "/9"), answer(204)},
       204,
       {"http://h/generate_204", "http://h/1", "http://h/2", "http://h/3", "http://h/4",
        "http://h/5", "http://h/6", "http://h/7", "http://h/8", "http://h/9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Recording rec(c.Script);
    // fetch is found through its arguments' namespace; nothing here opens http with a
    // using-directive.
    const http::FetchResult r = fetch(rec.roundTrip(), "http://h/generate_204", options(false));
    EXPECT_EQ(r.Outcome, http::Stage::Answered) << r.Error;
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(rec.urls(), c.Want);
  }
}

TEST(FetchTest, FailsWithoutAFinalAnswer) {
  {
    SCOPED_TRACE("the tenth answer redirects again");
    // One answer more than the limit of ten. A wrong eleventh request would then be answered and
    // show up in the size check below, rather than end in an exception from at().
    Recording rec(std::vector<http::Exchange>(11, answer(302, "/again")));
    const http::FetchResult r = fetch(rec.roundTrip(), "http://h/", options(true));
    EXPECT_EQ(r.Outcome, http::Stage::RequestFailed);
    EXPECT_EQ(r.Error, "stopped after 10 redirects");
    EXPECT_EQ(rec.Requests.size(), 10u);
  }
  {
    SCOPED_TRACE("a hop fails");
    // The second hop has no head, so its own error text must come through unchanged, although the
    // first hop did answer.
    Recording rec(std::vector<http::Exchange>{answer(302, "/next"), noHead("Connection refused")});
    const http::FetchResult r = fetch(rec.roundTrip(), "http://h/", options(true));
    EXPECT_EQ(r.Outcome, http::Stage::RequestFailed);
    EXPECT_EQ(r.Error, "Connection refused");
  }
  {
    SCOPED_TRACE("the deadline has passed: nothing is sent");
    Recording rec(std::vector<http::Exchange>{answer(204)});
    http::FetchOptions o = options(false);
    // One millisecond in the past. The script holds a good answer, so the empty request list shows
    // that the deadline is checked before the first request is sent.
    o.Deadline = Clock::now() - 1ms;
    const http::FetchResult r = fetch(rec.roundTrip(), "http://h/", o);
    EXPECT_EQ(r.Outcome, http::Stage::RequestFailed);
    EXPECT_EQ(r.Error, "operation timed out");
    EXPECT_TRUE(rec.Requests.empty());
  }
}

// The accepted range is 100 to 599 with both ends included; 99 and 600 are the nearest values
// outside it.
TEST(FetchTest, AStatusOutsideHTTPsRangeIsNoAnswer) {
  for (const int status : {0, 2, 99, 600, 2000}) {
    SCOPED_TRACE(status);
    // The status is judged whether or not the body is wanted, so the outcome must be RequestFailed
    // in both runs, not BodyFailed in one of them.
    for (const bool readBody : {false, true}) {
      Recording rec(std::vector<http::Exchange>{answer(status, "", "body")});
      const http::FetchResult r = fetch(rec.roundTrip(), "http://h/", options(readBody));
      EXPECT_EQ(r.Outcome, http::Stage::RequestFailed);
      EXPECT_EQ(r.Error, "the server's answer has no valid HTTP status (" +
                             std::to_string(status) + ")");
    }
  }
  for (const int status : {100, 599}) {
    Recording rec(std::vector<http::Exchange>{answer(status)});
    EXPECT_EQ(fetch(rec.roundTrip(), "http://h/", options(true)).Outcome, http::Stage::Answered);
  }
}

TEST(FetchTest, EveryHopSharesOneDeadlineAndTheSettings) {
  Recording rec(std::vector<http::Exchange>{answer(302, "http://10.9.1.3/x"),
                                            answer(302, "http://p.lan/y"), answer(200)});
  http::FetchOptions o = options(true);
  o.ConnectLimit = 1234ms;
  o.Proxy = {"proxy:3128", "p.lan"};
  fetch(rec.roundTrip(), "http://h/", o);
  // An ASSERT, because the loop indexes three requests and would read out of bounds if there were
  // fewer.
  ASSERT_EQ(rec.Requests.size(), 3u);
  const std::string proxies[] = {"proxy", "proxy", ""};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const http::Request& r = rec.Requests[i];
    // The deadline is a point in time, so equality means that no hop gets a fresh allowance: time
    // spent on the first redirect is gone for the rest.
    EXPECT_EQ(r.Deadline, o.Deadline);
    EXPECT_EQ(r.ConnectLimit, 1234ms);
    EXPECT_EQ(r.UserAgent, "UA/1");
    EXPECT_TRUE(r.AskGzip);
    EXPECT_EQ(r.MaxBody, o.MaxBody);
    EXPECT_EQ(r.Proxy.Host, proxies[i]);
  }
  // Only the final answer's body is read.
  EXPECT_EQ(rec.WantedBody, (std::vector<bool>{false, false, true}));
}

TEST(FetchTest, TheProbeReadsNoBodyAndAsksForNoEncoding) {
  Recording rec(std::vector<http::Exchange>{answer(302, "/portal", "moved"),
                                            answer(200, "", "<html>portal</html>")});
  const http::FetchResult r = fetch(rec.roundTrip(), "http://h/", options(false));
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.Body, "");
  // Recording empties a body that was not wanted, so the empty Body above follows from that. This
  // line shows that fetch itself declined both bodies, the final one included.
  EXPECT_EQ(rec.WantedBody, (std::vector<bool>{false, false}));
  EXPECT_FALSE(rec.Requests[0].AskGzip);
}

// gzip and x-gzip lead to decoding, whatever the case and the blanks around the name; the other
// codings tried here pass the bytes through. An empty body must not reach gunzip, which would fail
// on it with "gzip: unexpected end of data", while the cases here expect Answered.
TEST(FetchTest, DecodesGzipOnly) {
  const struct {
    const char* Name;
    http::Exchange Final;
    http::Stage Outcome;
    std::string Body;  // or the error
  } cases[] = {
      {"gzip decoded", answer(200, "", kGzipped, "gzip"), http::Stage::Answered, kPlain},
      {"coding in any case", answer(200, "", kGzipped, " GZip "), http::Stage::Answered, kPlain},
      {"x-gzip", answer(200, "", kGzipped, "x-gzip"), http::Stage::Answered, kPlain},
      {"none", answer(200, "", "plain"), http::Stage::Answered, "plain"},
      {"utf-8 shown as received", answer(200, "", "认证成功", "utf-8"), http::Stage::Answered,
       "认证成功"},
      {"compress shown as received", answer(200, "", kGzipped, "compress"), http::Stage::Answered,
       kGzipped},
      {"a list of codings shown as received", answer(200, "", kGzipped, "gzip, identity"),
       http::Stage::Answered, kGzipped},
      {"damaged gzip", answer(200, "", "not gzip at all", "gzip"), http::Stage::BodyFailed,
       "gzip: incorrect header check"},
      {"truncated gzip", answer(200, "", kGzipped.substr(0, 20), "gzip"), http::Stage::BodyFailed,
       "gzip: unexpected end of data"},
      // Nothing to decode: the status and an empty body are shown.
      {"empty gzip body", answer(200, "", "", "gzip"), http::Stage::Answered, ""},
      {"204 said to be gzip", answer(204, "", "", "gzip"), http::Stage::Answered, ""},
      {"302 without Location said to be gzip", answer(302, "", "", "gzip"), http::Stage::Answered,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Recording rec(std::vector<http::Exchange>{c.Final});
    const http::FetchResult r = fetch(rec.roundTrip(), "http://h/", options(true));
    EXPECT_EQ(r.Outcome, c.Outcome);
    // One column serves both outcomes: it is compared with the body after a success and with the
    // error text after a failure.
    EXPECT_EQ(r.Outcome == http::Stage::Answered ? r.Body : r.Error, c.Body);
    if (r.Outcome != http::Stage::Answered) {
      // A failed decode must not hand out partial output; the truncated case still feeds 20 of 42
      // bytes to the decoder.
      EXPECT_EQ(r.Body, "");
    }
  }
}

TEST(FetchTest, BodyFailuresFollowAFinalHead) {
  http::Exchange cut = answer(200, "", "half");
  // The head is in and Error is set as well, which marks a transfer that broke off inside the
  // body.
  cut.Error = "transfer closed with 46 bytes remaining to read";
  http::Exchange big = answer(200, "", std::string(100, 'x'));
  // The flag alone brings the failure, since 100 bytes are far below the limit. options sets no
  // MaxBody, so the 1048576 in the expected text is the default.
  big.BodyTooLarge = true;
  const struct {
    const char* Name;
    http::Exchange Final;
    std::string Error;
  } cases[] = {
      {"cut", cut, "transfer closed with 46 bytes remaining to read"},
      {"too large", big, "response body larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Recording rec(std::vector<http::Exchange>{answer(302, "/final"), c.Final});
    const http::FetchResult r = fetch(rec.roundTrip(), "http://h/", options(true));
    // The final head did arrive, so the stage is BodyFailed, unlike a hop without a head. What
    // came in before the failure, "half" in the first case, is not handed out.
    EXPECT_EQ(r.Outcome, http::Stage::BodyFailed);
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_EQ(r.Body, "");
  }
}

TEST(GunzipTest, CapsWhatItProduces) {
  // Exactly the allowed size passes, 22 bytes out of 22, because gunzip fails only above the
  // limit; one byte less and the same data is refused.
  const Result<std::string> all = http::gunzip(kGzipped, kPlain.size());
  ASSERT_TRUE(all.has_value()) << all.error().Message;
  EXPECT_EQ(*all, kPlain);
  const Result<std::string> capped = http::gunzip(kGzipped, kPlain.size() - 1);
  ASSERT_FALSE(capped.has_value());
  EXPECT_EQ(capped.error().Message, "response body larger than 21 bytes");
  // Two members back to back decode to the two texts joined, 44 bytes, well within 100.
  const Result<std::string> twice = http::gunzip(kGzipped + kGzipped, 100);
  ASSERT_TRUE(twice.has_value()) << twice.error().Message;
  EXPECT_EQ(*twice, kPlain + kPlain);
}

}  // namespace
