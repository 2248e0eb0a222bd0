#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The process itself: its command line, its environment, its set-up.
namespace proc {

// Settles process-wide settings before anything else runs (on glibc: large
// blocks go back to the system as soon as they are freed).
void prepare();

// The command line as UTF-8 texts; [0] is the program as it was invoked.
// Remembers the process's own argument memory for hideArgument.
std::vector<std::string> arguments(int argc, char** argv);

// Overwrites argument `index` from byte `offset` to its end in the process's
// own argument memory, so that other users' ps no longer shows it. Does
// nothing where the system keeps no such copy.
void hideArgument(std::size_t index, std::size_t offset);

// Called before the process ends with a status. On Windows, when the
// program has a console window of its own (it was started by a double-click,
// and the window would close with the message in it), asks on stderr for
// Enter first; never when started from a console, a pipe or a service.
void beforeExit();

// An environment variable's value; nullopt when it is not set.
std::optional<std::string> environment(std::string_view name);

}  // namespace proc
