#include <string>
#include <vector>

#include "main/endpoints.h"
#include "main/startup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  Endpoints endpoints;
  endpoints.Resolver = {std::string(kResolverIP), kResolverPort};
  endpoints.Portal.BaseURL = "http://" + std::string(kPortalHost) + ":" + std::to_string(kPortalPort);
  endpoints.ProbeURL = std::string(kProbeURL);
  return runDaemon(args, endpoints);
}
