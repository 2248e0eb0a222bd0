#pragma once

#include <string>
#include <string_view>

#include "config/config.h"

// The start banner's line, without its line feed.
inline constexpr std::string_view kBanner =
    "🚀澜汐大学校园网自动登陆程序 (Tidewell_Net_AutoLogin " TIDEWELL_VERSION ")";

// Sent with the login request: some portal front ends turn away requests
// without one. The probe sends none, to stay as small as it can.
inline constexpr std::string_view kUserAgent = "Tidewell_Net_AutoLogin/" TIDEWELL_VERSION;

// The help text of -help: 21 lines, each ending in "\n".
std::string_view helpText();

// The settings summary: four to six lines, each ending in "\n"; the password
// shows as six asterisks, and the adapter stands last when one is chosen.
std::string summaryText(const Config& cfg);
