#pragma once

// What may be shown of text from outside (a portal's answer, a system's
// error) wherever the daemon's status is shown: the account and the
// password masked in every form a portal may send them back in, and
// nothing that can break a line, a terminal or the order of text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Masks the secrets it was made with wherever they stand in a text, also
// encoded as a portal or a page may send them back: the text is looked at
// as it is and with up to four layers of encoding taken off, one after the
// other (percent escapes, with '+' for a blank, in either case of hex, and
// JavaScript's %uXXXX; HTML's named and numeric references; JSON's and
// JavaScript's backslash escapes, \uXXXX with surrogate pairs among them).
// What a hit was decoded from is what is masked. Every non-empty secret is
// masked, however short: a short one masks much, but is never shown.
class Redactor {
 public:
  Redactor() = default;
  explicit Redactor(const std::vector<std::string>& secrets);

  // text with each place that holds a secret, in any of those forms,
  // replaced by "******" (overlapping places by one).
  std::string operator()(std::string_view text) const;

 private:
  std::vector<std::string> secrets_;  // as typed
  std::vector<std::string> blended_;  // '+' as ' ', for decoded text
};

// text as one line that is safe to show: each line break, tab and run of
// blanks becomes one blank; NUL and the other control characters, bytes
// that are not UTF-8, and the bidirectional controls (U+202A-U+202E,
// U+2066-U+2069, U+200E, U+200F, U+061C) become U+FFFD; blanks at either end
// go. Cut at a character's end to at most maxBytes, "…" marking the cut
// (within the bound).
std::string harmlessLine(std::string_view text, std::size_t maxBytes);

