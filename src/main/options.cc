/*
 * Parses the command line and prints the usage listing from one table, whose rows tie an option's
 * name to the Options member it sets. The parser walks the arguments once, left to right, and
 * returns at the first fault or -h with the values read so far still in the result. A new option
 * needs a row, a larger array size and a member in Options.
 */
#include "main/options.h"

#include <array>

#include "util/text.h"

namespace {

enum class Kind { Text, Flag };

struct OptionDef {
  std::string_view Name;
  Kind Type;
  std::string_view Usage;
  // The pointer that matches Type must be set: parseOptions picks one by Type and uses it without
  // a null check.
  std::string Options::*Text = nullptr;
  bool Options::*Flag = nullptr;
};

// Alphabetical, the order of the usage listing.
const std::array<OptionDef, 7> kOptions{{
    {"help", Kind::Flag, "显示帮助信息", nullptr, &Options::Help},
    {"ip", Kind::Text, "路由器IP（必须与-mac一起使用）", &Options::IP, nullptr},
    {"mac", Kind::Text, "路由器MAC（必须与-ip一起使用）", &Options::MAC, nullptr},
    {"nettype", Kind::Text, "运营商类型（telecom, unicom, cmcc）", &Options::NetType, nullptr},
    {"passwd", Kind::Text, "密码", &Options::Passwd, nullptr},
    {"studentmode", Kind::Flag, "启用学生模式", nullptr, &Options::StudentMode},
    {"user", Kind::Text, "用户名", &Options::User, nullptr},
}};

const OptionDef* findOption(std::string_view name) {
  for (const OptionDef& o : kOptions) {
    if (o.Name == name) return &o;
  }
  return nullptr;
}

// The twelve spellings a flag accepts after "=".
bool parseBool(std::string_view v, bool& out) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") {
    out = true;
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") {
    out = false;
    return true;
  }
  return false;
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string> args) {
  ParsedOptions result;
  const auto fault = [&](std::string message) {
    result.Outcome = ParseOutcome::Fault;
    result.Message = std::move(message);
    return result;
  };
  for (std::size_t i = 0; i < args.size();) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t hyphens = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the options
      hyphens = 2;
    }
    std::string_view name = arg.substr(hyphens);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fault("bad flag syntax: " + std::string(arg));
    }
    ++i;
    bool hasValue = false;
    std::string_view value;
    if (const std::size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const OptionDef* option = findOption(name);
    if (option == nullptr) {
      // Looked up only after the table fails, so "h" stays out of the usage listing. Any "=value"
      // is already cut off, so "--h=x" counts too.
      if (name == "h") {
        result.Outcome = ParseOutcome::UsageRequested;
        return result;
      }
      return fault("flag provided but not defined: -" + std::string(name));
    }
    if (option->Type == Kind::Flag) {
      bool on = true;
      if (hasValue && !parseBool(value, on)) {
        return fault("invalid boolean value " + quote(value) + " for -" + std::string(name) +
                     ": parse error");
      }
      result.Values.*(option->Flag) = on;
      // A flag leaves the next argument alone: in "-studentmode false" the word "false" ends the
      // parsing.
      continue;
    }
    // The index has already moved on, hence i - 1. For "--passwd=a=b", 12 bytes less the 3 of
    // "a=b" give offset 9.
    ArgumentSpan at{i - 1, arg.size() - value.size()};
    if (!hasValue) {
      if (i == args.size()) return fault("flag needs an argument: -" + std::string(name));
      at = {i, 0};
      // Taken even if it starts with a hyphen: "-user -passwd" sets User to "-passwd".
      value = args[i++];
    }
    if (option->Text == &Options::Passwd) result.Passwords.push_back(at);
    result.Values.*(option->Text) = std::string(value);
  }
  return result;
}

std::string usageText(std::string_view program) {
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const OptionDef& o : kOptions) {
    out += "  -";
    out += o.Name;
    if (o.Type == Kind::Text) out += " string";
    out += "\n    \t";
    out += o.Usage;
    out += '\n';
  }
  return out;
}
