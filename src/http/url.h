#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// The five parts of a URI reference (RFC 3986, section 3). A part that is
// absent differs from one that is present but empty: "http://a/?" has an
// empty query, "http://a/" none.
struct URIParts {
  std::optional<std::string> Scheme;
  std::optional<std::string> Authority;
  std::string Path;
  std::optional<std::string> Query;
  std::optional<std::string> Fragment;
};

// Splits a reference into its parts by the RFC's own grammar; never fails.
URIParts splitURI(std::string_view reference);

// Joins the parts again (RFC 3986, section 5.3).
std::string joinURI(const URIParts& parts);

// The target URI of `reference` resolved against the absolute `base`
// (RFC 3986, section 5.2), with dot segments removed.
std::string resolveReference(std::string_view base, std::string_view reference);

// A Location value made fit for resolving: bytes that a URI cannot hold
// (controls, blanks, bytes past ASCII and the like) percent-encoded, as
// browsers do; everything else, "%" included, kept.
std::string escapeLocation(std::string_view location);

// The parts of an authority, "[userinfo@]host[:port]". Host is as written,
// without IPv6 brackets; Port is nullopt without a ":" and may be empty.
struct AuthorityParts {
  std::optional<std::string> UserInfo;
  std::string Host;
  std::optional<std::string> Port;
};
AuthorityParts splitAuthority(std::string_view authority);

// Every "%XX" with two hexadecimal digits replaced by its byte; anything
// else kept as it stands.
std::string percentDecode(std::string_view text);

// The lower-cased scheme, or "" when there is none.
std::string schemeOf(std::string_view url);

// The host of an absolute URL, lower-cased, without user information, port
// or IPv6 brackets; "" when there is none.
std::string hostOf(std::string_view url);

// The number of a port as written: 1 to 65535 in decimal digits only;
// nullopt for anything else.
std::optional<std::uint16_t> portNumber(std::string_view text);

// The port an absolute http or https URL names, else its scheme's (80 or
// 443); 0 when there is none or it is no number from 1 to 65535.
int portOf(std::string_view url);

// The URL without its fragment, which is never sent.
std::string_view withoutFragment(std::string_view url);

}  // namespace http
