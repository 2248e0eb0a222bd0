#include <gtest/gtest.h>

#include "test_env.h"

int main(int argc, char** argv) {
  // The HTTP tests talk to 127.0.0.1 only: never through a proxy.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetTestEnv(name);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
