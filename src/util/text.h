#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One decoded UTF-8 sequence: Rune is -1 for a byte that starts no valid
// sequence (overlong forms, surrogates and values past U+10FFFF included);
// Size is then 1.
struct Decoded {
  int Rune;
  std::size_t Size;
};
Decoded decodeRune(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a valid code point.
void appendRune(std::string& out, int rune);

// Trims characters with the Unicode White_Space property from both ends.
std::string_view trimSpace(std::string_view text);

// Unicode simple lower-case mapping of every character; a byte that is not
// valid UTF-8 becomes U+FFFD.
std::string toLower(std::string_view text);

// The text with every occurrence of c removed.
std::string removeAll(std::string_view text, char c);

// The text with every occurrence of `what` replaced by `with`, left to
// right; what was put in is not searched again. An empty `what` changes
// nothing.
std::string replaceAll(std::string text, std::string_view what, std::string_view with);

// The text in double quotes, as a Go-style quoted literal: \" and \\, the
// C escapes for \a \b \f \n \r \t \v, \xNN for other ASCII controls and for
// bytes that are not valid UTF-8, \uNNNN or \UNNNNNNNN for other characters
// that are not printable; printable characters stay as they are.
std::string quote(std::string_view text);

// True for letters, marks, numbers, punctuation, symbols and U+0020.
bool isPrintable(int rune);

// Whether a character is unsafe to show as it is: a control character (a
// tab and a line feed too), a byte that starts no valid sequence (-1), or a
// bidirectional control (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F,
// U+061C), which can make text read in another order than it is stored.
bool isUnsafeRune(int rune);

// Text from outside made safe to keep in a log, line by line: CR LF and a
// lone CR become LF; tabs stay; every other unsafe character (isUnsafeRune)
// becomes U+FFFD.
std::string harmlessLines(std::string_view text);

// A to Z mapped to a to z; every other byte unchanged. For protocol tokens
// (schemes, host names, header values), where Unicode plays no part.
std::string asciiLower(std::string_view text);
