#include "platform/process.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

int gArgc = 0;
char** gArgv = nullptr;

}  // namespace

namespace proc {

void prepare() {
#if defined(__GLIBC__)
  // glibc raises its mmap threshold after freeing a large block, and then
  // keeps the next ones (a 1 MiB answer, say) in the heap for good. A fixed
  // threshold keeps large blocks mapped, so a free returns them.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024);
#endif
}

std::vector<std::string> arguments(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  return std::vector<std::string>(argv, argv + argc);
}

void hideArgument(std::size_t index, std::size_t offset) {
  if (gArgv == nullptr || index >= static_cast<std::size_t>(gArgc)) return;
  char* arg = gArgv[index];
  const std::size_t length = std::strlen(arg);
  if (offset < length) std::memset(arg + offset, 'x', length - offset);
}

void beforeExit() {}

std::optional<std::string> environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace proc
