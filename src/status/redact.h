#pragma once

// What may be shown of text from outside (a portal's answer, a system's
// error) wherever the daemon's status is shown: the account and the
// password masked in every form a portal may send them back in, and
// nothing that can break a line, a terminal or the order of text.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Masks the secrets it was made with: as typed, percent-encoded as the
// login query encodes them (and with lower-case digits, or %20 for a
// blank), JSON-escaped (with or without \/, non-ASCII as \u escapes in
// either case) and HTML-escaped. Every non-empty secret is masked, however
// short: a short one masks much, but is never shown.
class Redactor {
 public:
  Redactor() = default;
  explicit Redactor(const std::vector<std::string>& secrets);

  // text with every form of every secret replaced by "******", the
  // longest forms first.
  std::string operator()(std::string_view text) const;

 private:
  std::vector<std::string> forms_;  // longest first
  std::array<bool, 256> starts_{};  // the bytes a form begins with
};

// text as one line that is safe to show: each line break, tab and run of
// blanks becomes one blank; NUL and the other control characters, bytes
// that are not UTF-8, and the bidirectional controls (U+202A-U+202E,
// U+2066-U+2069, U+200E, U+200F, U+061C) become U+FFFD; blanks at either end
// go. Cut at a character's end to at most maxBytes, "…" marking the cut
// (within the bound).
std::string harmlessLine(std::string_view text, std::size_t maxBytes);

