#pragma once

#include <chrono>
#include <optional>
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

// Writes the installer's notices (what prepareDataFolder did) to the log in
// the working directory, leaving the log as the service must find it: one
// it may append to.
void noteInLog(const std::vector<std::string>& notices);

// Lets go of the folder prepareDataFolder holds (tests remove theirs).
void releaseDataFolder();

// The working directory, once prepareDataFolder made it the data folder.
std::string workingFolder();

// Replaces config.txt in the working directory (the data folder) by writing
// `text` to a new file beside it and moving that over it, so that the old
// one, even a link, is never written through.
[[nodiscard]] Result<void> replaceConfig(std::string_view text);

// The same for another file of the data folder (the editor's copy), which
// gets config.txt's access list.
[[nodiscard]] Result<void> replaceFile(std::string_view name, std::string_view text);

// Removes a file of the working directory; a link loses its name only.
void removeFile(std::string_view name);

// Waits until no process runs the program `name` that sits beside this one
// (the daemon, the tray), or until `limit` has passed; true when none runs.
// A stopped service's process may still be ending, and a program cannot be
// replaced or deleted until it has.
bool awaitExit(std::string_view name, std::chrono::milliseconds limit);

// Whether the product is installed: the installer's own registry value,
// which an uninstall removes before it removes the programs.
bool productInstalled();

// Sets the service's failure actions the way the service manager honours
// them (ChangeServiceConfig2W): restarts as `plan` says.
[[nodiscard]] Result<void> setRecovery(std::string_view service, const RecoveryPlan& plan);

// The service's state as the service manager reports it: a
// SERVICE_RUNNING-style number, 0 where it is not installed, -1 where it
// cannot be asked.
int serviceStateCode(std::string_view service);

// The last `bytes` of the file `name` in the working directory (the log),
// read without getting in its writer's way; "" where it is missing or not a
// plain file.
std::string fileTail(std::wstring_view name, std::size_t bytes);

// Starts the service; one that runs already counts as started.
[[nodiscard]] Result<void> startService(std::string_view service);

// Stops the service if it runs, waiting up to `limit` for it to stop, then
// starts it.
[[nodiscard]] Result<void> restartService(std::string_view service,
                                          std::chrono::milliseconds limit);

// A file of the working directory (the data folder), such as
// kEventMemoryFile or config.txt: its bytes, or nullopt where it is
// missing, unreadable, larger than `maxBytes` or not a plain file. Never
// read through a link.
inline constexpr std::wstring_view kEventMemoryFile = L"Tidewell_Net_AutoLogin.events";
std::optional<std::string> readOwnFile(std::wstring_view name, std::size_t maxBytes = 64 * 1024);

// Writes such a file anew; errors are ignored (it only folds events).
void writeOwnFile(std::wstring_view name, std::string_view text);

// Writes `text` to the Windows Application event log under the service's
// own event source. Errors are ignored: this is the last place to report.
enum class EventKind { Information, Warning, Error };
void reportEvent(EventKind kind, std::string_view text);

// Runs `commandLine` and waits for it to end; errs where it cannot start.
[[nodiscard]] Result<void> runAndWait(const std::string& commandLine);

// Starts the program `path` with `arguments` the way Explorer does, so
// that Windows asks for the elevation its manifest requests (a UAC
// prompt); does not wait for it. Errs where it cannot start.
[[nodiscard]] Result<void> open(const std::string& path, const std::string& arguments = {});

// The same for the program `name` that sits beside this one.
[[nodiscard]] Result<void> openBeside(std::string_view name, const std::string& arguments = {});

// The path of the program `name` that sits beside this one.
std::string besideThis(std::string_view name);

// The sessions of this machine and whether a user is logged on in each;
// errs where the terminal services cannot be asked.
[[nodiscard]] Result<std::vector<SessionFacts>> listSessions();

// The session at the physical console (none: Id 0).
SessionFacts consoleSession();

// Starts the program `name` beside this one in session `id`, as the user
// logged on there, with that user's ordinary (not elevated) rights and
// environment, on that session's desktop; does not wait for it. For a
// SYSTEM process (an installer's deferred action). Errs where it cannot.
[[nodiscard]] Result<void> startInSession(std::uint32_t id, std::string_view name);

// Shows `text` in a message box titled with the service's name.
void showMessage(std::string_view text, bool error);

// The path of the Windows folder's program `name` (notepad.exe).
std::string systemProgram(std::string_view name);

}  // namespace install
