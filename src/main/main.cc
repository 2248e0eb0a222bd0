#include <string>
#include <vector>

#include "main/endpoints.h"
#include "main/startup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  Endpoints endpoints;
  endpoints.Resolver = {std::string(kResolverIP), kResolverPort};
  return runDaemon(args, endpoints);
}
