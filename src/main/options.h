#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The values of the seven command-line options.
struct Options {
  std::string User;
  std::string Passwd;
  std::string NetType;
  bool StudentMode = false;
  std::string IP;
  std::string MAC;
  bool Help = false;

  bool operator==(const Options&) const = default;
};

enum class ParseOutcome {
  Ok,
  Fault,          // Message holds the fault; print it and the usage listing, exit 2
  UsageRequested  // -h: print the usage listing, exit 0
};

// Where an option's value stands on the command line: argument Arg (counted
// in the arguments given to the parser) from byte Offset to its end.
struct ArgumentSpan {
  std::size_t Arg = 0;
  std::size_t Offset = 0;

  bool operator==(const ArgumentSpan&) const = default;
};

struct ParsedOptions {
  ParseOutcome Outcome = ParseOutcome::Ok;
  Options Values;
  std::string Message;
  std::vector<ArgumentSpan> Passwords;  // every -passwd value read, to hide from ps
};

// Reads the arguments after the program's name: one or two hyphens, values
// after "=" or in the next argument, last value wins; stops at the first
// non-option, at "-" alone and after "--".
ParsedOptions parseOptions(std::span<const std::string> args);

// The option parser's usage listing, "Usage of <program>:" and two lines per
// option in alphabetical order; every line ends in "\n".
std::string usageText(std::string_view program);
