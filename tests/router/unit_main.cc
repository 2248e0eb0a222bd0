// Runs the shared tests built for a router (tests/router/gtest/gtest.h).
#include <cstdio>

#include "gtest/gtest.h"

int main() {
  for (const mini_test::Test& t : mini_test::tests()) {
    mini_test::current() = t.Name;
    t.Run();
  }
  std::printf("%zu tests, %d failures\n", mini_test::tests().size(), mini_test::failures());
  return mini_test::failures() == 0 ? 0 : 1;
}
