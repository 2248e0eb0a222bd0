#include "platform/service.h"

#include "platform/process.h"

namespace service {

// systemd and procd run the program as it is; they read its console.
int runProgram(const std::function<int()>& daemon) {
  const int status = daemon();
  proc::beforeExit();
  return status;
}

}  // namespace service
