/*
 * Checks that isKnownCarrier ignores case but trims nothing and matches whole names.
 */
#include "config/config.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfigTest, KnownCarrierIgnoresCase) {
  // Literals such as "un\xc4\xb0" "com" are split because a hex escape runs on through further hex
  // digits, and c is one.
  const struct {
    const char* In;
    bool Want;
  } cases[] = {
      {"telecom", true},  {"TeleCom", true},   {"UNICOM", true},        {"cmcc", true},
      {"CMCC", true},     {"telecom2", false}, {"ctcc", false},         {"", false},
      {" cmcc", false},   {"Unicom\n", false}, {"\xe2\x84\xaa", false},
      // U+0130 lower-cases to i, U+212A (Kelvin) to k.
      {"un\xc4\xb0" "com", true}, {"telecom\xe2\x80\x8b", false}, {"CM\xe2\x84\xaa" "C", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(isKnownCarrier(c.In), c.Want);
  }
}

}  // namespace
