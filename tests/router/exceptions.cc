// Run under emulation for each router CPU: C++ exceptions thrown inside the
// C++ library and in a second thread are caught, so the target's unwinder
// and its thread support work. Prints "2 caught" and exits 0.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

int main(int argc, char**) {
  int caught = 0;
  try {
    (void)std::stoi(argc > 5 ? "1" : "not a number");
  } catch (const std::invalid_argument&) {
    ++caught;
  }
  std::thread worker([&caught] {
    try {
      throw std::runtime_error("from a thread");
    } catch (const std::exception&) {
      ++caught;
    }
  });
  worker.join();
  std::printf("%d caught\n", caught);
  return caught == 2 ? 0 : 1;
}
