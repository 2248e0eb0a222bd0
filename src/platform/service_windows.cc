#include "platform/service.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/install.h"
#include "platform/log_file_windows.h"
#include "platform/process.h"
#include "platform/status_store.h"
#include "platform/windows_util.h"
#include "util/service_rules.h"

namespace {

const std::wstring kServiceName = widen(service::kName);

const std::function<int(const service::Run&)>* gDaemon = nullptr;
SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
// Never freed: the watch may still write as the process ends. Set once, read
// by the stop thread too.
std::atomic<LogFile*> gLog{nullptr};
int gStatus = 0;

HANDLE gStopRequested = nullptr;

// What the daemon printed until it started watching: its settings summary
// and start line go to the event log, or, when it ends before that, the
// fault it ended with. Only its own thread writes it before the start.
std::string gStartLines;
bool gStarted = false;
std::mutex gStartMu;
constexpr std::size_t kMaxEventText = 16 * 1024;

void report(DWORD state, DWORD exitCode = NO_ERROR, DWORD specificCode = 0) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exitCode;
  status.dwServiceSpecificExitCode = specificCode;
  status.dwWaitHint = state == SERVICE_STOP_PENDING ? 2000 : 0;
  ::SetServiceStatus(gStatusHandle, &status);
}

// The daemon's status as the service manager takes it: 0 a clean stop,
// anything else a failure of ours, which the recovery actions answer.
void reportEnd(int status) {
  if (status == 0) {
    report(SERVICE_STOPPED);
  } else {
    report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, static_cast<DWORD>(status));
  }
}

DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING);
      ::SetEvent(gStopRequested);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// Ends the process once a stop is asked for. The watch may be in the
// middle of a 30-second login: it is not waited for; every line it printed
// is on disk already, and nothing else needs an orderly end. The process
// ends right after it says so, since an uninstall goes on to delete the
// program as soon as the service is stopped.
DWORD WINAPI stopWhenAsked(void*) {
  // Meanwhile: a run of repeats that has gone quiet gets its closing line.
  while (::WaitForSingleObject(gStopRequested, 10000) == WAIT_TIMEOUT) {
    if (LogFile* log = gLog.load()) log->idle();
  }
  if (LogFile* log = gLog.load()) log->close();
  status_store::clear();
  install::reportEvent(install::EventKind::Information, "服务已按请求停止。");
  // The answer to the stop request goes out first: Wine reports the request
  // failed when the process ends before it has.
  ::Sleep(100);
  report(SERVICE_STOPPED);
  ::TerminateProcess(::GetCurrentProcess(), 0);
  return 0;
}

void toLog(std::string_view text, bool outside) {
  gLog.load()->write(text, outside);
  std::lock_guard lock(gStartMu);
  if (gStarted) return;
  if (gStartLines.size() < kMaxEventText) gStartLines.append(text);
  // A wait for settings or the network is said once as a warning, with what
  // led to it; the start that follows is an event of its own.
  if (text.starts_with(kWaitingMark)) {
    install::reportEvent(install::EventKind::Warning, eventText(gStartLines));
    gStartLines.clear();
  } else if (gStartLines.find("✅ 守护进程启动") != std::string::npos) {
    gStarted = true;
    install::reportEvent(install::EventKind::Information, eventText(gStartLines));
  }
}

// The fault the daemon ended with, as an event: the same one as the last
// start's (no network yet at a boot, every 15 seconds) only once an hour,
// with a count.
void reportFault(const std::string& lines) {
  std::optional<EventMemory> before;
  if (const std::optional<std::string> kept = install::readOwnFile(install::kEventMemoryFile)) {
    before = parseEventMemory(*kept);
  }
  const EventDecision d =
      foldEvent(before, eventText(lines), stampSeconds(sysclock::localStamp()));
  if (d.Report) install::reportEvent(install::EventKind::Error, *d.Report);
  install::writeOwnFile(install::kEventMemoryFile, eventMemoryText(d.Next));
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  gStopRequested = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gStatusHandle = ::RegisterServiceCtrlHandlerExW(kServiceName.c_str(), onControl, nullptr);
  if (gStatusHandle == nullptr || gStopRequested == nullptr) return;
  if (const HANDLE stopper = ::CreateThread(nullptr, 0, stopWhenAsked, nullptr, 0, nullptr)) {
    ::CloseHandle(stopper);
  }
  report(SERVICE_RUNNING);
  // Without its folder there is no log either: the event log says why, and
  // the recovery actions answer the fault.
  const Result<std::vector<std::string>> folder =
      install::prepareDataFolder(install::Role::Service);
  if (!folder) {
    install::reportEvent(install::EventKind::Error,
                         "❌ 无法使用数据文件夹: " + folder.error().Message);
    gStatus = 1;
    reportEnd(gStatus);
    return;
  }
  LogFile* log = new LogFile(L"Tidewell_Net_AutoLogin.log");
  gLog.store(log);
  for (const std::string& notice : *folder) {
    log->write(notice + "\n");
    install::reportEvent(install::EventKind::Warning, notice);
  }
  // What the last run left says nothing of this one.
  status_store::clear();
  console::redirect(toLog);
  gStatus = (*gDaemon)(service::Run{true, status_store::publish});
  log->close();
  status_store::clear();
  if (gStatus != 0) {
    std::lock_guard lock(gStartMu);
    reportFault(gStartLines);
  }
  reportEnd(gStatus);
}

// A service has no standard handles; a run from a console, a pipe or a file
// always has an output handle. Only then is the service manager asked, which
// under Wine takes seconds to refuse a process it did not start.
bool looksLikeService() { return ::GetStdHandle(STD_OUTPUT_HANDLE) == nullptr; }

int runInConsole(const std::function<int(const service::Run&)>& daemon) {
  const int status = daemon(service::Run{});
  proc::beforeExit();
  return status;
}

}  // namespace

namespace service {

int runProgram(const std::function<int(const Run&)>& daemon) {
  if (!looksLikeService()) return runInConsole(daemon);
  gDaemon = &daemon;
  std::wstring name = kServiceName;
  const SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) {
    if (::GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return runInConsole(daemon);
    return 1;
  }
  // The service has stopped, while the watch may still run on its thread:
  // end here, before static objects it uses are torn down.
  ::ExitProcess(static_cast<UINT>(gStatus));
}

}  // namespace service
