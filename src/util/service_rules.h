#pragma once

// Rules for the Windows service's data folder and its recovery: plain data
// in, data out, so they are tested here and the platform files only carry
// them out.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/log_lines.h"

inline constexpr std::string_view kSystemSID = "S-1-5-18";
inline constexpr std::string_view kAdministratorsSID = "S-1-5-32-544";
inline constexpr std::string_view kTrustedInstallerSID =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// What the system says of a name in the data folder, or of the folder itself.
struct EntryFacts {
  bool Exists = false;
  bool Directory = false;
  bool ReparsePoint = false;  // a symbolic link, a junction, a mount point:
                              // it leads somewhere else
  std::uint32_t Links = 1;    // hard links: names the same file has
  std::string Owner;          // the owner's SID, "" where unknown
};

enum class FolderAction {
  Create,     // nothing there
  Use,        // a real folder that only the system, administrators, or one
              // of `alsoTrusted` (the service, the one who checks) can have made
  MoveAside,  // anything else: a link, a file, or a folder another user made
              // (and so may still change)
};

FolderAction folderAction(const EntryFacts& folder, const std::vector<std::string>& alsoTrusted);

// Whether a file in the data folder may be read or written: a regular file
// with no other name and no reparse point. Anything else may lead to a file
// that someone else controls.
bool isPlainFile(const EntryFacts& file);

// The SID of a service's own virtual account, "NT SERVICE\<name>":
// "S-1-5-80-" and the SHA-1 of the upper-cased name in UTF-16LE, as five
// little-endian numbers. For ASCII names.
std::string serviceSID(std::string_view serviceName);

// The data folder's security descriptor in SDDL: owner Administrators
// (`withOwner`; the service cannot name another owner), a protected list
// with full control for SYSTEM and Administrators; the service's account
// may list the folder and add files, read what others put there
// (config.txt), and change only what it made itself (its log), through the
// CREATOR OWNER entry. Nobody else.
std::string dataFolderSDDL(std::string_view serviceSID, bool withOwner);

// A file in it, as the installer leaves it: the service reads config.txt,
// and reads, appends to and renames its logs.
std::string dataFileSDDL(std::string_view serviceSID, bool log);

// Where a folder that cannot be used is moved: "<name>.moved-20261215-080001",
// then "-2", "-3" and so on for `attempt` 2, 3, ...
std::string movedAsideName(std::string_view name, const Stamp& t, int attempt);

// The service's recovery: restart 15 s after each failure, for ever (the
// last action repeats), counted afresh after a day without one, and after a
// stop with an error of the program's own (exit status 1), not only after a
// crash.
struct RecoveryPlan {
  std::uint32_t ResetSeconds = 0;
  std::vector<std::uint32_t> RestartDelaysMs;  // one restart action each
  bool OnNonCrashFailures = false;
};
RecoveryPlan recoveryPlan();
