/*
 * Checks Redactor and harmlessLine against fixed cases and against small encoders that imitate how
 * servers and scripts echo a value. The encoders are plain functions from string to string, so
 * they can be nested to build several layers of encoding. One test crosses them with a list of
 * awkward secrets and wants a bare mask back; others hold the opposite side, that text without a
 * secret and the neighbours of a hit return byte for byte. The last tests cover the one-line form
 * and its bound in bytes, also chained behind a Redactor.
 */
#include "status/redact.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "util/query.h"
#include "util/text.h"

namespace {

TEST(RedactTest, MasksEveryFormASecretComesBackIn) {
  // The first secret mixes a blank, a slash, a quote and a three-byte character, on which the
  // encodings below differ. The second is plain digits and checks a hit inside a longer value: the
  // %40telecom after it must stay.
  const Redactor redact({"Pa$$ w0rd!/\"密", "2209150318"});
  const struct {
    const char* Name;
    std::string Text, Want;
  } cases[] = {
      {"as typed", "pw=Pa$$ w0rd!/\"密;", "pw=******;"},
      {"as the login query encodes it", "user_password=Pa%24%24+w0rd%21%2F%22%E5%AF%86&v=5574",
       "user_password=******&v=5574"},
      {"lower-case digits", "Pa%24%24+w0rd%21%2f%22%e5%af%86", "******"},
      {"%20 for the blank", "Pa%24%24%20w0rd%21%2F%22%E5%AF%86", "******"},
      {"JSON", R"({"pw":"Pa$$ w0rd!/\"密"})", R"({"pw":"******"})"},
      {"JSON with the slash escaped", R"("Pa$$ w0rd!\/\"密")", R"("******")"},
      {"JSON, non-ASCII escaped", R"("Pa$$ w0rd!\/\"\u5bc6")", R"("******")"},
      {"JSON, upper-case escape", R"("Pa$$ w0rd!/\"\u5BC6")", R"("******")"},
      {"HTML", "<b>Pa$$ w0rd!/&quot;密</b>", "<b>******</b>"},
      {"the account, in the portal's account", "user_account=2209150318%40telecom",
       "user_account=******%40telecom"},
      {"twice", "2209150318 2209150318", "****** ******"},
      {"nothing to mask", "认证成功", "认证成功"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(redact(c.Text), c.Want);
  }
}

// Encoders as the software a portal may be written with echoes a value.
std::string percent(std::string_view text, std::string_view keep, bool plusForBlank, bool lower) {
  // `keep` names the punctuation that stays as it is besides letters and digits. The loop goes by
  // bytes, so 密 becomes three escapes, %E5%AF%86.
  std::string out;
  for (const char c : text) {
    // Bytes of UTF-8 may be negative as plain char. isalnum is undefined for such values, and the
    // hex print would show a sign-extended int instead of two digits.
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || keep.find(c) != std::string_view::npos) {
      out += c;
    } else if (c == ' ' && plusForBlank) {
      out += '+';
    } else {
      // Room for the percent sign, two digits and the ending NUL, no more.
      char hex[4];
      std::snprintf(hex, sizeof hex, lower ? "%%%02x" : "%%%02X", b);
      out += hex;
    }
  }
  return out;
}

// Each character as a callback of (code point, its UTF-8 bytes).
template <class F>
std::string perRune(std::string_view text, F f) {
  std::string out;
  // Goes on by the size decodeRune reports, so that size must be at least 1 or the loop would not
  // end. The callback also gets the raw bytes, to hand back a character it does not change.
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decodeRune(text, pos);
    out += f(d.Rune, text.substr(pos, d.Size));
    pos += d.Size;
  }
  return out;
}

std::string unicodeEscape(int rune, bool upper) {
  const auto unit = [&](int u) {
    char b[8];
    std::snprintf(b, sizeof b, upper ? "\\u%04X" : "\\u%04x", u);
    return std::string(b);
  };
  if (rune < 0x10000) return unit(rune);
  return unit(0xD800 + ((rune - 0x10000) >> 10)) + unit(0xDC00 + ((rune - 0x10000) & 0x3FF));
}

// JSON string content: `escaped` characters and, with ascii, all past ASCII
// as \u escapes; quotes and backslashes always.
std::string json(std::string_view text, std::string_view escaped, bool ascii, bool upper = false) {
  return perRune(text, [&](int r, std::string_view raw) -> std::string {
    // Comes before the test of `escaped`, so a quote or backslash gets the short escape whatever
    // the caller lists.
    if (r == '"' || r == '\\') return "\\" + std::string(raw);
    if (r == '/' && escaped.find('/') != std::string_view::npos) return "\\/";
    // The range is checked before the cast to char: U+5B26 cut to one byte would be 0x26 and pass
    // for '&'.
    if ((r < 0x80 && r >= 0 && escaped.find(static_cast<char>(r)) != std::string_view::npos &&
         r != '/') ||
        (ascii && r >= 0x80)) {
      return unicodeEscape(r, upper);
    }
    return std::string(raw);
  });
}

// Writes every character as a reference, plain ASCII too: "7" becomes "&#55;" and 密 becomes
// "&#23494;".
std::string decimalRefs(std::string_view text) {
  return perRune(text, [](int r, std::string_view) { return "&#" + std::to_string(r) + ";"; });
}

std::string hexRefs(std::string_view text) {
  return perRune(text, [](int r, std::string_view) {
    char b[16];
    std::snprintf(b, sizeof b, "&#x%X;", r);
    return std::string(b);
  });
}

std::string html(std::string_view text, std::string_view apostrophe, bool goTemplate) {
  std::string out;
  // Going by bytes is enough here: the characters replaced are ASCII, and no byte of a longer
  // UTF-8 character is below 0x80. With a single pass, the '&' of a reference just written is not
  // escaped again.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += goTemplate ? "&#34;" : "&quot;"; break;
      case '\'': out += apostrophe; break;
      case '+': out += goTemplate ? "&#43;" : "+"; break;
      default: out += c;
    }
  }
  return out;
}

TEST(RedactTest, FindsSecretsInTheFormsTheyComeBackIn) {
  // Picked to collide with the encodings' own syntax: "x+y~z" holds a plus that decoding may turn
  // into a blank, "100%" ends in a percent sign that starts no escape, and "k🔑" needs a surrogate
  // pair in JSON.
  const std::string secrets[] = {
      "Pa$$ w0rd!", R"(q"u'o`te)", "a&<>b", "x+y~z", "!*'()", "$(reboot)", "100%",
      "密码Zh",     "k🔑",         "7",     "&+",    "2209150318",
  };
  const struct {
    const char* Name;
    std::function<std::string(const std::string&)> Encode;
  } encodings[] = {
      {"as typed", [](const std::string& s) { return s; }},
      {"the login query's own encoding", [](const std::string& s) { return queryEscape(s); }},
      {"the same with lower-case digits", [](const std::string& s) { return percent(s, "-._~", true, true); }},
      {"%20 for the blank", [](const std::string& s) { return percent(s, "-._~", false, false); }},
      {"JavaScript's encodeURIComponent", [](const std::string& s) { return percent(s, "-_.!~*'()", false, false); }},
      {"PHP's urlencode", [](const std::string& s) { return percent(s, "-_.", true, false); }},
      {"Python's quote", [](const std::string& s) { return percent(s, "_.-~/", false, false); }},
      {"percent-encoded twice", [](const std::string& s) { return queryEscape(queryEscape(s)); }},
      {"percent-encoded three times",
       [](const std::string& s) { return percent(queryEscape(queryEscape(s)), "", false, true); }},
      {"JSON", [](const std::string& s) { return json(s, "", false); }},
      {"JSON with \\/", [](const std::string& s) { return json(s, "/", false); }},
      {"JSON, all past ASCII escaped", [](const std::string& s) { return json(s, "", true); }},
      {"JSON with \\u0026 \\u003c \\u003e (Go)", [](const std::string& s) { return json(s, "&<>", false); }},
      {"JSON, upper-case \\u escapes", [](const std::string& s) { return json(s, "&<>'", true, true); }},
      {"HTML", [](const std::string& s) { return html(s, "&#39;", false); }},
      {"HTML with &apos;", [](const std::string& s) { return html(s, "&apos;", false); }},
      {"Go's html/template", [](const std::string& s) { return html(s, "&#39;", true); }},
      {"HTML decimal references", [](const std::string& s) { return decimalRefs(s); }},
      {"HTML hexadecimal references", [](const std::string& s) { return hexRefs(s); }},
      {"the query echoed in JSON", [](const std::string& s) { return json(queryEscape(s), "&<>", true); }},
      {"the query echoed in a page", [](const std::string& s) { return html(queryEscape(s), "&#39;", true); }},
      {"JSON echoed in a page", [](const std::string& s) { return html(json(s, "", true), "&#39;", true); }},
  };
  for (const std::string& secret : secrets) {
    const Redactor redact({secret, "unrelated-account"});
    for (const auto& e : encodings) {
      const std::string form = e.Encode(secret);
      SCOPED_TRACE(secret + " " + e.Name + ": " + form);
      // The mask must end exactly where the form ends. For the secret "7" as a decimal reference
      // the text is "pw=&#55;;end": the first semicolon belongs to the form, the second must
      // survive.
      EXPECT_EQ(redact("pw=" + form + ";end"), "pw=******;end");
      // Here the hit touches both ends of the text.
      EXPECT_EQ(redact(form), "******");
    }
  }
}

TEST(RedactTest, ShowsWhatHoldsNoSecretAsItCame) {
  // The texts below hold valid escapes, broken or out-of-range ones, and near misses such as a
  // password one character short. Decoding serves the search only, so even "%41%42" must come back
  // undecoded.
  const Redactor redact({"Pa$$w0rd", "2209150318"});
  for (const std::string& text : {
           std::string("%41%42 &lt;b&gt; \\u0041 a+b &#x5bc6; %u5BC6 \\"),
           std::string("Pa$$w0r"), std::string("%"), std::string("&#;&#x;&#99999999;&nosuch;"),
           std::string("\\ud800\\u0041 %uD800 \\x80"), std::string(4096, '%'),
           std::string("2209150317 P a $ $ w 0 r d"),
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(redact(text), text);
  }
}

TEST(RedactTest, MasksOnlyWhatTheSecretWasDecodedFrom) {
  // Neighbours that are encoded themselves must keep their encoding: %41 decodes to a letter right
  // beside the secret, yet stays %41. Hits that touch without overlapping get a mask each, hence
  // twelve asterisks in the last case.
  const Redactor redact({"Pa$$w0rd"});
  const struct {
    const char* Name;
    std::string Text, Want;
  } cases[] = {
      {"an escape beside it stays", "%41Pa%24%24w0rd%42", "%41******%42"},
      {"a reference beside it stays", "&lt;Pa&#36;&dollar;w0rd&gt;", "&lt;******&gt;"},
      {"two layers, one form", R"({"u":"user_password=Pa%24%24w0rd\u0026v=1"})",
       R"({"u":"user_password=******\u0026v=1"})"},
      {"side by side, a mask each", "Pa$$w0rdPa%24%24w0rd", "************"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(redact(c.Text), c.Want);
  }
}

TEST(RedactTest, ShortAndStarrySecretsAreMaskedToo) {
  // The two sevens at the end touch but do not overlap, so twelve asterisks follow the b.
  EXPECT_EQ(Redactor({"7"})("a7b77"), "a******b************");
  // A mask is not searched again for a secret made of asterisks.
  EXPECT_EQ(Redactor({"*"})("x*y"), "x******y");
  // An empty string would be found at every position, so it must count as no secret.
  EXPECT_EQ(Redactor({""})("text"), "text");
  EXPECT_EQ(Redactor()("text"), "text");
}

TEST(RedactTest, MakesOneHarmlessLine) {
  const struct {
    const char* Name;
    std::string Text;
    // Counts bytes, with the three of "…" included. "一二三四五" has 15 bytes; a bound of 10 leaves 7
    // before the mark, which is two characters and 9 bytes in all.
    std::size_t Max;
    // Some literals below are split after a \x escape because a following "b" would be read as one
    // more hex digit.
    std::string Want;
  } cases[] = {
      {"plain", "认证成功", 100, "认证成功"},
      {"lines and tabs fold into one blank", " a\r\n\r\n b\tc  \n", 100, "a b c"},
      {"NUL", std::string("a\0b", 3), 100, "a\xEF\xBF\xBD" "b"},
      {"escape sequences", "\x1b[2Jx\x7f", 100, "\xEF\xBF\xBD[2Jx\xEF\xBF\xBD"},
      {"C1 control", "a\xC2\x9B" "b", 100, "a\xEF\xBF\xBD" "b"},
      {"invalid UTF-8", "a\xFF\xC3(b", 100, "a\xEF\xBF\xBD\xEF\xBF\xBD(b"},
      {"bidirectional controls", "abc\u202Egpj.exe\u2066x\u200F", 100,
       "abc\uFFFDgpj.exe\uFFFDx\uFFFD"},
      {"line separators", "a\u2028b\u2029c", 100, "a b c"},
      {"cut at a character's end", "一二三四五", 10, "一二…"},
      {"exactly the bound", "一二三", 9, "一二三"},
      {"cut drops the blank before it", "ab     cdefgh", 6, "ab…"},
      {"a run of blanks costs one", std::string(5000, ' ') + "x" + std::string(5000, '\n'), 4,
       "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string got = harmlessLine(c.Text, c.Max);
    EXPECT_EQ(got, c.Want);
    EXPECT_LE(got.size(), c.Max);
  }
}

TEST(RedactTest, ALargeAnswerIsCutQuickly) {
  const std::string body(1 << 20, 'x');
  const std::string got = harmlessLine(Redactor({"secret"})(body), 240);
  // Each x is one byte, so the bound is filled exactly: 237 of them and the three bytes of "…".
  EXPECT_EQ(got.size(), 240u);
  EXPECT_TRUE(got.ends_with("…"));
}

}  // namespace
