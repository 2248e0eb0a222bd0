#include "util/text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// In is a std::string so that it can hold a NUL byte, given with an explicit length.
struct Case {
  const char* Name;
  std::string In;
  std::string Want;
};

TEST(TextTest, QuoteEscapesLikeAGoLiteral) {
  // Literals such as "a\xff" "b" are split because a hex escape takes in every hex digit that
  // follows, and b is one.
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain", "yes", R"("yes")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"c escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other controls", std::string("\x01\x1b\x7f", 3), R"("\x01\x1b\x7f")"},
      {"nul", std::string("\0", 1), R"("\x00")"},
      {"printable unicode stays", "是Ä😀", "\"是Ä😀\""},
      {"invalid byte", "a\xff" "b", R"("a\xffb")"},
      {"truncated sequence", "\xe6\x98", R"("\xe6\x98")"},
      {"overlong slash", "\xc0\xaf", R"("\xc0\xaf")"},
      {"surrogate bytes", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"no-break space", "\xc2\xa0", R"("\u00a0")"},
      {"ideographic space", "\xe3\x80\x80", R"("\u3000")"},
      {"zero width space", "\xe2\x80\x8b", R"("\u200b")"},
      {"c1 control", "\xc2\x85", R"("\u0085")"},
      {"plane 15 private use", "\xf3\xb0\x80\x80", R"("\U000f0000")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(quote(c.In), c.Want);
  }
}

TEST(TextTest, TrimSpaceUsesTheWhiteSpaceProperty) {
  // The "invalid byte stops" case has blanks next to the bad bytes at both ends: they stay, since
  // trimming goes no further than the first character that is no white space.
  const Case cases[] = {
      {"ascii", " \t\r\n\v\fx y\t ", "x y"},
      {"all space", " \t\xe3\x80\x80", ""},
      {"ideographic", "\xe3\x80\x80" "值\xe3\x80\x80", "值"},
      {"nbsp and nel", "\xc2\xa0" "a\xc2\x85", "a"},
      {"ogham, en quad, hair, line sep, narrow nbsp, math space",
       "\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a" "a\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f",
       "a"},
      {"zero width space is no white space", "\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a"},
      {"bom is no white space", "\xef\xbb\xbfUser", "\xef\xbb\xbfUser"},
      {"invalid byte stops", "\xff a \xa0", "\xff a \xa0"},
      {"inner space stays", "a \xe3\x80\x80 b", "a \xe3\x80\x80 b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(trimSpace(c.In), c.Want);
  }
}

TEST(TextTest, ToLowerUsesTheSimpleMapping) {
  const Case cases[] = {
      {"ascii", "TeleCOM-42:AB", "telecom-42:ab"},
      {"dotted capital I becomes plain i", "\xc4\xb0", "i"},
      {"kelvin sign becomes k", "\xe2\x84\xaa", "k"},
      {"latin-1", "ÄÖÜ", "äöü"},
      {"greek and cyrillic", "ΣΩЖ", "σωж"},
      {"alternating block", "ĀāĂ", "āāă"},
      {"fullwidth", "ＡＢ", "ａｂ"},
      {"no case", "是1", "是1"},
      {"invalid byte", "A\xff", "a\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(toLower(c.In), c.Want);
  }
}

TEST(TextTest, RemoveAll) {
  // Adjacent separators vanish together.
  EXPECT_EQ(removeAll("52:7e::19:", ':'), "527e19");
  EXPECT_EQ(removeAll("52-7e", ':'), "52-7e");
}

TEST(TextTest, ReplaceAllNeverSearchesWhatItPutIn) {
  EXPECT_EQ(replaceAll("a+b+", "+", "%20"), "a%20b%20");
  EXPECT_EQ(replaceAll("aa", "a", "aa"), "aaaa");
  EXPECT_EQ(replaceAll("ab", "", "x"), "ab");
}

}  // namespace
