#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Escapes every byte but ASCII letters, digits and "-._~": a space becomes
// "+", anything else "%XX" in upper-case hexadecimal.
std::string queryEscape(std::string_view text);

// "k=v&k=v" with the pairs in ascending byte-wise order of their keys (pairs
// with equal keys keep their order); keys and values escaped.
std::string encodeQuery(std::vector<std::pair<std::string, std::string>> pairs);
