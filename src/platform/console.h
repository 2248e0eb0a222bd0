#pragma once

#include <string>
#include <string_view>

// Console output, unbuffered: every call reaches the file, pipe or console
// before it returns, so nothing waits for a flush and stdout never lags
// behind stderr. Write errors are ignored: there is nowhere to report them.
namespace console {

// Writes the bytes to standard output, or hands them to the sink;
// `outside`: all but their first line came from outside the program.
void emit(std::string_view text, bool outside);

// Writes the bytes to standard output.
inline void out(std::string_view text) { emit(text, false); }

// Writes the bytes and a line feed to standard output, in one write.
inline void line(std::string_view text) {
  std::string buffer;
  buffer.reserve(text.size() + 1);
  buffer.append(text);
  buffer += '\n';
  out(buffer);
}

// Writes lead, text and a line feed, in one write, as line does; text came
// from outside the program (a portal's answer), so that a log can mark the
// further lines it spans as not the program's own.
inline void outside(std::string_view lead, std::string_view text) {
  std::string buffer;
  buffer.reserve(lead.size() + text.size() + 1);
  buffer.append(lead);
  buffer.append(text);
  buffer += '\n';
  emit(buffer, true);
}

// Writes the bytes to standard error.
void err(std::string_view text);

// From now on out and err hand their text to `sink` instead (a service's
// log); nullptr gives the standard handles back.
using Sink = void (*)(std::string_view text, bool outside);
void redirect(Sink sink);

// Writes the bytes to standard output, never through a sink.
void writeOut(std::string_view text);

}  // namespace console
