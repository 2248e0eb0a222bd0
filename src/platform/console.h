#pragma once

#include <string>
#include <string_view>

// Console output, unbuffered: every call reaches the file, pipe or console
// before it returns, so nothing waits for a flush and stdout never lags
// behind stderr. Write errors are ignored: there is nowhere to report them.
namespace console {

// Writes the bytes to standard output.
void out(std::string_view text);

// Writes the bytes and a line feed to standard output, in one write.
inline void line(std::string_view text) {
  std::string buffer;
  buffer.reserve(text.size() + 1);
  buffer.append(text);
  buffer += '\n';
  out(buffer);
}

// Writes the bytes to standard error.
void err(std::string_view text);

// From now on out and err hand their text to `sink` instead (a service's
// log); nullptr gives the standard handles back.
using Sink = void (*)(std::string_view text);
void redirect(Sink sink);

// Writes the bytes to standard output, never through a sink.
void writeOut(std::string_view text);

}  // namespace console
