#pragma once

#include <span>
#include <string>
#include <vector>

#include "portal/login.h"
#include "portal/login_info.h"
#include "status/status.h"

// Where the daemon's requests go.
struct Endpoints {
  ResolverEndpoint Resolver;
  PortalTarget Portal;
  std::string ProbeURL;
  http::ProxyEnv Proxy;  // for both the probe and the login
  // The resolvers of the link Interface= names, for its requests' names
  // (a router's WAN's own); empty: resolv.conf's.
  std::vector<std::string> Nameservers;
};

// What a service adds to a run from a console, which has none of it: it
// prints exactly the same lines either way.
struct ServiceHooks {
  // The daemon's status, each time it changes (nothing is written on a turn
  // that finds things as they were). Empty: nowhere.
  std::function<void(const DaemonStatus&)> Publish;
  // Start-up is done: the watch begins, or a wait for what time mends.
  // Called again on each round of such a wait.
  std::function<void()> Ready;
  // Before each turn, and on each round of a wait: the daemon is still
  // turning (a watchdog).
  std::function<void()> Alive;
  // When the network changes, the IP and MAC (in local mode) and the
  // adapter (with Interface=) are worked out again before the next turn.
  bool FollowNetwork = false;
  // The portal's answer is printed with the account and the password
  // masked (a service's log, which others may read; a console shows it as
  // it came).
  bool MaskAnswers = false;
  // Start-up faults that time mends (config.txt not filled in yet or
  // refused, no network yet) make it wait and try again, saying so once,
  // instead of ending with 1.
  bool Wait = false;
  // A missing config.txt gets the template (a first run); else the
  // service only waits for one (the installer makes it, in a folder the
  // service must not add settings to).
  bool WriteTemplate = true;
  // What a wait for settings says after the daemon's line on the fault;
  // empty: that config.txt is looked at again.
  std::string SettingsHint;
  // Where the settings are changed: what the status's advice names.
  SettingsPlace Place = SettingsPlace::ConfigFile;
};

// The whole program after the OS hands over: banner, options, settings,
// authentication address, then the watch loop. Returns the exit status
// when start-up ends the process (0 after help, 1 for a fault, 2 for a bad
// command line); never returns once the watch loop runs. args[0] is the
// program's path as invoked; every -passwd value in it is hidden from other
// users (proc::hideArgument) once the options are read.
int runDaemon(std::span<const std::string> args, const Endpoints& endpoints,
              const ServiceHooks& service = {});
