#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/service_rules.h"

// What the Windows service and the programs that set it up need of the
// system. Only Windows has an installer that runs a helper (an MSI's custom
// action) and a service that keeps its own data folder; the other systems'
// packages and service managers need none of it, so this has no POSIX side.
namespace install {

// The text of the helper's command line after its program's name, as the
// installer wrote it: not split into arguments, since the installer quotes
// nothing.
std::string commandTail();

// Who sets up the data folder: the installer's helper (as SYSTEM: it takes
// the folder over, resets every access list and removes links), or the
// service (as its own account: it can only make a missing folder, and move
// aside what it may move).
enum class Role { Installer, Service };

// Makes the service's data folder (%ProgramData%\Tidewell_Net_AutoLogin, or
// `folder` where given) safe to use and the working directory: owner
// Administrators, a protected list that gives SYSTEM and Administrators full
// control and the service's account only what it needs (read config.txt,
// create and append its log), nobody else. Never follows a link. A folder
// that is a link, not a folder, or owned by anyone but the system,
// administrators or the service is moved aside and made anew. The
// installer removes a name in it that is a link (what it leads to stays);
// the service refuses to start with one. Returns what it did that an
// administrator should hear of, each a line of Chinese text; errs where the
// folder cannot be used, with the reason.
[[nodiscard]] Result<std::vector<std::string>> prepareDataFolder(Role role,
                                                                 std::wstring folder = {});

// The working directory, once prepareDataFolder made it the data folder.
std::string workingFolder();

// Replaces config.txt in the working directory (the data folder) by writing
// `text` to a new file beside it and moving that over it, so that the old
// one, even a link, is never written through.
[[nodiscard]] Result<void> replaceConfig(std::string_view text);

// Waits until no process runs the daemon that sits beside this program, or
// until `limit` has passed; true when none runs. A stopped service's
// process may still be ending, and its program cannot be replaced or
// deleted until it has.
bool awaitDaemonExit(std::chrono::milliseconds limit);

// Sets the service's failure actions the way the service manager honours
// them (ChangeServiceConfig2W): restarts as `plan` says.
[[nodiscard]] Result<void> setRecovery(std::string_view service, const RecoveryPlan& plan);

// Starts the service; one that runs already counts as started.
[[nodiscard]] Result<void> startService(std::string_view service);

// Stops the service if it runs, waiting up to `limit` for it to stop, then
// starts it.
[[nodiscard]] Result<void> restartService(std::string_view service,
                                          std::chrono::milliseconds limit);

// Writes `text` to the Windows Application event log under the service's
// own event source. Errors are ignored: this is the last place to report.
enum class EventKind { Information, Warning, Error };
void reportEvent(EventKind kind, std::string_view text);

// Runs `commandLine` and waits for it to end; errs where it cannot start.
[[nodiscard]] Result<void> runAndWait(const std::string& commandLine);

// Shows `text` in a message box titled with the service's name.
void showMessage(std::string_view text, bool error);

// The path of the Windows folder's program `name` (notepad.exe).
std::string systemProgram(std::string_view name);

}  // namespace install
