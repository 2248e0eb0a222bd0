#pragma once

#include <span>
#include <string>

#include "portal/login.h"
#include "portal/login_info.h"

// Where the daemon's requests go.
struct Endpoints {
  ResolverEndpoint Resolver;
  PortalTarget Portal;
  std::string ProbeURL;
  http::ProxyEnv Proxy;  // for both the probe and the login
};

// The whole program after the OS hands over: banner, options, settings,
// authentication address, then the watch loop. Returns the exit status
// when start-up ends the process (0 after help, 1 for a fault, 2 for a bad
// command line); never returns once the watch loop runs. args[0] is the
// program's path as invoked; every -passwd value in it is hidden from other
// users (proc::hideArgument) once the options are read.
int runDaemon(std::span<const std::string> args, const Endpoints& endpoints);
