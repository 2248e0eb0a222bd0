#pragma once

#include <string>
#include <vector>

#include "util/error.h"

// What the container's entry program needs of the system (POSIX only).
namespace container {

// Creates `path` owner-only (0700) where it is missing. Errs where it is a
// link, not a directory, or another user's: settings and the status are
// never written where someone else put them.
[[nodiscard]] Result<void> makePrivateFolder(const std::string& path);

// Makes `path` this process's working directory.
[[nodiscard]] Result<void> enterFolder(const std::string& path);

// Sets an environment variable for this process and what it executes.
void setEnvironment(const std::string& name, const std::string& value);

// Removes one, so that what this process executes does not inherit it.
void unsetEnvironment(const std::string& name);

// Replaces this process with `program`, its argv[0] being args[0]; returns
// only where that fails.
[[nodiscard]] Result<void> execute(const std::string& program, const std::vector<std::string>& args);

}  // namespace container
