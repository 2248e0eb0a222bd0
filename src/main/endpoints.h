#pragma once

#include <cstdint>
#include <string_view>

// The outside endpoints the daemon talks to. Only main uses these; everything
// below takes its endpoint as a parameter so tests can pass loopback servers.
inline constexpr std::string_view kPortalHost = "10.9.1.3";
inline constexpr std::uint16_t kPortalPort = 801;
inline constexpr std::string_view kProbeURL = "http://connect.rom.miui.com/generate_204";
// A public DNS resolver; local mode only connects a UDP socket toward it.
inline constexpr std::string_view kResolverIP = "223.5.5.5";
inline constexpr std::uint16_t kResolverPort = 80;
