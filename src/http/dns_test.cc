#include "http/dns.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace http;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DnsTest, ReadsTheHostsFileAndResolvConf) {
  const std::string hosts =
      "127.0.0.1 localhost\n"
      "# 10.9.1.4 connect.rom.miui.com\n"
      "::1 ip6-localhost connect.rom.miui.com\n"
      "10.9.1.4\tProbe  Connect.ROM.miui.com  # the probe host\n"
      "10.9.1.5 connect.rom.miui.com\n"
      "300.1.1.1 bad\n";
  EXPECT_EQ(hostsAddress(hosts, "connect.rom.miui.com").value_or(""), "10.9.1.4");
  EXPECT_EQ(hostsAddress(hosts, "probe").value_or(""), "10.9.1.4");
  EXPECT_FALSE(hostsAddress(hosts, "bad").has_value());
  EXPECT_FALSE(hostsAddress(hosts, "ip6-localhost").has_value());
  EXPECT_FALSE(hostsAddress("", "x").has_value());
  const std::string conf =
      "# written by someone\nsearch lan\nnameserver 10.0.0.1\nnameserver fd00::1\n"
      "nameserver  127.0.0.53 # stub\n; nameserver 9.9.9.9\nnameserver\n";
  EXPECT_EQ(nameservers(conf), (std::vector<std::string>{"10.0.0.1", "127.0.0.53"}));
  for (const char* ip : {"1.2.3.4", "0.0.0.0", "255.255.255.255"}) EXPECT_TRUE(isIPv4Literal(ip));
  for (const char* ip : {"1.2.3", "1.2.3.4.5", "01.2.3.4", "256.1.1.1", "a.b.c.d", ""}) {
    EXPECT_FALSE(isIPv4Literal(ip)) << ip;
  }
}

// An answer to dnsQuery(name, id), by hand.
struct Answer {
  std::string Bytes;
  explicit Answer(std::uint16_t id, int rcode = 0, bool truncated = false) {
    Bytes = std::string{static_cast<char>(id >> 8), static_cast<char>(id & 0xFF),
                        static_cast<char>(0x81 | (truncated ? 0x02 : 0)),
                        static_cast<char>(0x80 | rcode), 0, 1, 0, 0, 0, 0, 0, 0};
  }
  static std::string name(std::string_view dotted) {
    std::string out;
    for (std::size_t pos = 0; pos < dotted.size();) {
      std::size_t dot = dotted.find('.', pos);
      if (dot == std::string_view::npos) dot = dotted.size();
      out += static_cast<char>(dot - pos);
      out.append(dotted.substr(pos, dot - pos));
      pos = dot + 1;
    }
    return out + '\0';
  }
  Answer& question(std::string_view host) {
    Bytes += name(host) + std::string("\0\1\0\1", 4);
    return *this;
  }
  Answer& record(std::string owner, int type, std::string data) {
    Bytes[7] = static_cast<char>(Bytes[7] + 1);
    Bytes += owner + std::string{0, static_cast<char>(type), 0, 1, 0, 0, 0, 60,
                                 static_cast<char>(data.size() >> 8),
                                 static_cast<char>(data.size() & 0xFF)} + data;
    return *this;
  }
};

TEST(DnsTest, ReadsAnswers) {
  const std::string host = "connect.rom.miui.com";
  const std::string ip = std::string("\x0a\x09\x01\x04", 4);
  const std::string atQuestion = "\xc0\x0c";  // a pointer to the question's name
  const struct {
    const char* Name;
    std::string Bytes;
    std::uint16_t Id;
    std::string Want;  // the address, or the error
  } cases[] = {
      {"an address", Answer(7).question(host).record(atQuestion, 1, ip).Bytes, 7, "10.9.1.4"},
      {"the name written out, another case",
       Answer(7).question(host).record(Answer::name("Connect.Rom.MIUI.com"), 1, ip).Bytes, 7,
       "10.9.1.4"},
      {"through CNAMEs",
       Answer(7).question(host)
           .record(atQuestion, 5, Answer::name("a.cdn.example"))
           .record(Answer::name("a.cdn.example"), 5, Answer::name("b.cdn.example"))
           .record(Answer::name("b.cdn.example"), 1, std::string("\x01\x02\x03\x04", 4))
           .Bytes,
       7, "1.2.3.4"},
      {"an address of another name only",
       Answer(7).question(host).record(Answer::name("other.example"), 1, ip).Bytes, 7,
       "no address for the name"},
      {"an AAAA record only",
       Answer(7).question(host).record(atQuestion, 28, std::string(16, '\1')).Bytes, 7,
       "no address for the name"},
      {"no such name", Answer(7, 3).question(host).Bytes, 7, "no such name"},
      {"a failing server", Answer(7, 2).question(host).Bytes, 7,
       "the name server failed (code 2)"},
      {"cut short", Answer(7, 0, true).question(host).Bytes, 7, "the answer was cut short"},
      {"another query's", Answer(8).question(host).record(atQuestion, 1, ip).Bytes, 7,
       "not an answer to this query"},
      {"the query itself", dnsQuery(host, 7), 7, "not an answer to this query"},
      {"a record past the end", Answer(7).question(host).record(atQuestion, 1, ip).Bytes.substr(0, 40),
       7, "a malformed answer"},
      {"a pointer loop",
       Answer(7).question(host).record("\xc0\x20", 1, ip).Bytes.replace(0x20, 2, "\xc0\x20"), 7,
       "a malformed answer"},
      {"too short", "\0\7", 7, "not an answer to this query"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Result<std::string> got = dnsAnswer(c.Bytes, c.Id, host);
    EXPECT_EQ(got ? *got : got.error().Message, c.Want);
  }
}

TEST(DnsTest, AQueryAsksForTheAddressWithRecursion) {
  EXPECT_EQ(dnsQuery("a.bc", 0x1234),
            std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                        "\x01" "a\x02" "bc\x00\x00\x01\x00\x01", 22));
}

TEST(DnsTest, LooksUpOverTheLinkAskingEachServerInTurn) {
  const std::string host = "connect.rom.miui.com";
  std::vector<std::string> asked;
  // 10.0.0.1 is dead, 10.0.0.2 answers, 10.0.0.3 says no such name.
  const DatagramExchange exchange = [&](const std::string& ip, const std::string& device,
                                        std::string_view query, Clock::time_point deadline) {
    asked.push_back(ip + "@" + device);
    const std::uint16_t id =
        static_cast<std::uint16_t>((static_cast<unsigned char>(query[0]) << 8) |
                                   static_cast<unsigned char>(query[1]));
    EXPECT_GT(deadline, Clock::now());
    if (ip == "10.0.0.2") {
      return Result<std::string>(
          Answer(id).question(host).record("\xc0\x0c", 1, std::string("\x0a\x09\x02\x04", 4)).Bytes);
    }
    if (ip == "10.0.0.3") return Result<std::string>(Answer(id, 3).question(host).Bytes);
    return Result<std::string>(std::unexpected(Error{"recv udp " + ip + ":53: timed out"}));
  };
  const auto deadline = Clock::now() + 1s;
  const struct {
    const char* Name;
    std::string Hosts;
    std::vector<std::string> Servers;
    std::optional<std::string> Want;  // nullopt: left to the system
    std::vector<std::string> Asked;
  } cases[] = {
      {"the hosts file first", "10.9.1.4 connect.rom.miui.com\n", {"10.0.0.2"}, "10.9.1.4", {}},
      {"a dead server, then one that answers", "", {"10.0.0.1", "10.0.0.2"}, "10.9.2.4",
       {"10.0.0.1@twe2", "10.0.0.2@twe2"}},
      {"no such name ends it", "", {"10.0.0.3", "10.0.0.2"},
       "Could not resolve host: connect.rom.miui.com (over twe2): no such name", {"10.0.0.3@twe2"}},
      {"every server dead", "", {"10.0.0.1"},
       "Could not resolve host: connect.rom.miui.com (over twe2): recv udp 10.0.0.1:53: timed out",
       {"10.0.0.1@twe2"}},
      {"a local stub is passed over", "", {"127.0.0.53", "10.0.0.2"}, "10.9.2.4",
       {"10.0.0.2@twe2"}},
      {"only a local stub: the system's lookup", "", {"127.0.0.1"}, std::nullopt, {}},
      {"no servers: the system's lookup", "", {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    asked.clear();
    const std::optional<Result<std::string>> got =
        resolveOverLink({c.Hosts, c.Servers, exchange}, host, "twe2", deadline, 99);
    ASSERT_EQ(got.has_value(), c.Want.has_value());
    if (got) {
      EXPECT_EQ(*got ? **got : got->error().Message, *c.Want);
    }
    EXPECT_EQ(asked, c.Asked);
  }
}

TEST(DnsTest, EachServerGetsItsShareOfTheTime) {
  std::vector<Clock::duration> given;
  const DatagramExchange exchange = [&](const std::string&, const std::string&, std::string_view,
                                        Clock::time_point deadline) {
    given.push_back(deadline - Clock::now());
    return Result<std::string>(std::unexpected(Error{"timed out"}));
  };
  (void)resolveOverLink({"", {"10.0.0.1", "10.0.0.2"}, exchange}, "x.example", "twe2",
                        Clock::now() + 1000ms, 1);
  ASSERT_EQ(given.size(), 2u);
  // Half the second each (the stand-in returns at once: the second gets all that is left).
  EXPECT_LE(given[0], 500ms);
  EXPECT_GT(given[0], 450ms);
  EXPECT_GT(given[1], 900ms);
}

}  // namespace
