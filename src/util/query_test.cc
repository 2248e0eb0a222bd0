/*
 * Checks escaping and pair order against exact strings, a NUL byte included.
 */
#include "util/query.h"

#include <gtest/gtest.h>

namespace {

TEST(QueryTest, EscapesEveryByteButTheUnreserved) {
  const struct {
    std::string In, Want;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a+b"},
      {"+&=%", "%2B%26%3D%25"},
      {"@:/?#", "%40%3A%2F%3F%23"},
      {"密", "%E5%AF%86"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(queryEscape(c.In), c.Want);
  }
}

TEST(QueryTest, SortsPairsByteWiseByKey) {
  // By byte, "B" is 0x42, "_" 0x5F and "a" 0x61; "a" precedes "a b" as its prefix.
  EXPECT_EQ(encodeQuery({{"b", "2"}, {"a", "1 1"}, {"B", ""}, {"_", "x"}, {"a b", "&"}}),
            "B=&_=x&a=1+1&a+b=%26&b=2");
  EXPECT_EQ(encodeQuery({{"k", "first"}, {"k", "second"}}), "k=first&k=second");
  // Raw 0xC3 sorts after "z" (0x7A); ordering the escaped keys would put "%" (0x25) first.
  EXPECT_EQ(encodeQuery({{"\xc3\xa9", "1"}, {"z", "2"}}), "z=2&%C3%A9=1");
  EXPECT_EQ(encodeQuery({}), "");
}

}  // namespace
