#pragma once

// Name lookups over one chosen link: a request bound to an adapter must
// not depend on the resolver the main route leads to (a dead one on
// another WAN would fail every probe). The hosts file first, then plain
// DNS over UDP to the link's resolvers, A records only. The packets and
// files are read here; the datagrams are the platform's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace http {

// Whether text is an IPv4 address in dotted decimal.
bool isIPv4Literal(std::string_view text);

// The first IPv4 address the hosts file's text gives `host` (any case, as
// a name or an alias); nullopt where it gives none.
std::optional<std::string> hostsAddress(std::string_view hosts, std::string_view host);

// The IPv4 "nameserver" entries of resolv.conf's text, in order.
std::vector<std::string> nameservers(std::string_view resolvConf);

// A query for host's A records, recursion desired, with the given id.
std::string dnsQuery(std::string_view host, std::uint16_t id);

// What an answer to dnsQuery(host, id) says: the first IPv4 address for
// host, following the CNAMEs it gives. Errs for an answer to another
// query, a server's failure, "no such name", one cut short, or one
// without an address.
[[nodiscard]] Result<std::string> dnsAnswer(std::string_view answer, std::uint16_t id,
                                            std::string_view host);

// Sends one datagram to ip:53 from a socket bound to `device` and returns
// the first one that comes back by the deadline; errs with the system's
// text, or on the deadline.
using DatagramExchange = std::function<Result<std::string>(
    const std::string& ip, const std::string& device, std::string_view request,
    std::chrono::steady_clock::time_point deadline)>;

// Where a lookup over a link takes its answers from.
struct LinkResolver {
  std::string Hosts;                     // the hosts file's text
  std::vector<std::string> Nameservers;  // IPv4 addresses, in order
  DatagramExchange Exchange;
};

// host's address as the link `device` finds it, by the deadline: the hosts
// file, then each nameserver in turn, each given its share of the time
// left. nullopt where the link has no nameserver of its own to ask (only
// loopback ones, a local stub that forwards by the main routes, or none):
// the system's lookup then stands. Errs with what the last server said.
[[nodiscard]] std::optional<Result<std::string>> resolveOverLink(
    const LinkResolver& resolver, std::string_view host, const std::string& device,
    std::chrono::steady_clock::time_point deadline, std::uint16_t id);

}  // namespace http
