#pragma once

#include <cstddef>
#include <string_view>

#include "config/config.h"
#include "util/error.h"

// Looked up in, and written to, the working directory.
inline constexpr std::string_view kConfigFileName = "config.txt";

// config.txt is read up to this size; a larger file is refused.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

// A line may hold this many bytes before its line feed (a CR counted).
inline constexpr std::size_t kMaxLineBytes = 65535;

// The commented template written when config.txt is missing: 17 lines, LF only.
std::string_view configTemplate();

// The fields the file's lines set, as parseConfigText reads them but with
// nothing checked (what an editor of the file shows).
Config scanConfigText(std::string_view text);

// Settings from the file's bytes: one key=value a line, "#" comments, white
// space trimmed, the last line of a key wins. Errs with the line scanner's
// error for a line over kMaxLineBytes, then when User or Password is empty,
// then for a carrier other than telecom, unicom or cmcc.
[[nodiscard]] Result<Config> parseConfigText(std::string_view text);

// The bytes of config.txt, which must be a regular file of at most
// kMaxConfigBytes. Errs with the file system's text, or "read config.txt:
// larger than 1048576 bytes".
[[nodiscard]] Result<std::string> readConfigText();

// Reads config.txt; when it does not exist, writes the template (owner-only
// permissions) and errs with the first-run message, or, without
// `writeTemplate`, only errs saying it is missing. Prints nothing.
[[nodiscard]] Result<Config> loadConfig(bool writeTemplate = true);

// Whether an error of loadConfig says only that the settings are not
// filled in yet (the file is missing, the template was just written, or
// User or Password is empty), not that something in them is wrong.
bool settingsMissing(std::string_view message);
