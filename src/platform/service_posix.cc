#include "platform/service.h"

#include <csignal>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "util/log_lines.h"

namespace {

// The folded output's state. Never freed: the watch may still print while
// the process ends.
struct Folded {
  Folded(LogOptions options, const std::string& tag)
      : Tag(tag.empty() ? std::string() : "[" + tag + "] "), Lines(tagged(options, Tag)) {}
  static LogOptions tagged(LogOptions options, std::string_view tag) {
    options.Tag = tag;
    return options;
  }
  std::mutex Mu;
  const std::string Tag;  // what Lines' options point into
  LogLines Lines;
};
Folded* gFolded = nullptr;

void foldedWrite(std::string_view text, bool outside) {
  std::lock_guard lock(gFolded->Mu);
  console::writeOut(gFolded->Lines.write(text, sysclock::localStamp(), outside));
}

// What the service definition asks of the folded lines: an hourly cap in
// bytes (kCapVariable), a tag before each line (kTagVariable).
Folded* makeFolded() {
  LogOptions options{.Stamped = false};
  const std::string cap = proc::environment(service::kCapVariable).value_or("");
  if (!cap.empty() && cap.find_first_not_of("0123456789") == std::string::npos && cap.size() < 12) {
    options.HourlyCap = std::stoull(cap);
  }
  return new Folded(options, proc::environment(service::kTagVariable).value_or(""));
}

void foldedClose() {
  std::lock_guard lock(gFolded->Mu);
  console::writeOut(gFolded->Lines.close(sysclock::localStamp()));
}

// Ends a run of repeats that has gone quiet, every ten seconds; on a stop
// (SIGTERM from systemd or procd, SIGINT, SIGHUP) writes the count of the
// run in progress, then ends the process by that signal as before.
void watchSignals(sigset_t signals) {
  for (;;) {
    const timespec tenSeconds{10, 0};
    const int sig = ::sigtimedwait(&signals, nullptr, &tenSeconds);
    if (sig < 0) {
      std::lock_guard lock(gFolded->Mu);
      console::writeOut(gFolded->Lines.idle(sysclock::localStamp()));
      continue;
    }
    foldedClose();
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    // Still here: the first process of a container, which no signal ends
    // by default. The status a shell shows for that signal.
    ::_exit(128 + sig);
  }
}

}  // namespace

namespace service {

int runProgram(const std::function<int(const Run&)>& daemon) {
  // systemd and procd run the program as it is and read its console; the
  // service definitions we ship ask for repeats to be folded.
  if (proc::environment(kFoldVariable) == "1") {
    // Blocked before any thread starts, so that every thread inherits it
    // and only the watcher takes these signals.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, sig);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    gFolded = makeFolded();
    console::redirect(foldedWrite);
    std::thread(watchSignals, signals).detach();
    const int status = daemon(Run{});
    foldedClose();
    proc::beforeExit();
    return status;
  }
  const int status = daemon(Run{});
  proc::beforeExit();
  return status;
}

}  // namespace service
