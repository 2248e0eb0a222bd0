/*
 * Gathers the fixed endpoints and the environment's proxy settings into one Endpoints value, then
 * has service::runProgram call runDaemon with it and the arguments; the result becomes the exit
 * status.
 */
#include <string>
#include <vector>

#include "http/proxy.h"
#include "main/endpoints.h"
#include "main/startup.h"
#include "platform/process.h"
#include "platform/service.h"

int main(int argc, char** argv) {
  proc::prepare();
  const std::vector<std::string> args = proc::arguments(argc, argv);
  Endpoints endpoints;
  endpoints.Resolver = {std::string(kResolverIP), kResolverPort};
  endpoints.Portal.BaseURL = "http://" + std::string(kPortalHost) + ":" + std::to_string(kPortalPort);
  endpoints.ProbeURL = std::string(kProbeURL);
  endpoints.Proxy = http::proxyEnvFrom(proc::environment);
  return service::runProgram([&] { return runDaemon(args, endpoints); });
}
