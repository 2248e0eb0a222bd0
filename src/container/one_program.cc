// The container image's one program: the daemon, and under the name
// tidewell-container (a link to it) the image's entry and health check.
// One file instead of two keeps the image within its size.

#include <string_view>

#include "main/programs.h"

int main(int argc, char** argv) {
  std::string_view name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  return name == "tidewell-container" ? containerMain(argc, argv) : daemonMain(argc, argv);
}
