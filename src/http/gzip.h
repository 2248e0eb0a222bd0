#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace http {

// The content of a gzip body (one member or several). Errs on damaged or
// truncated data and when the content grows past maxBytes.
[[nodiscard]] Result<std::string> gunzip(std::string_view data, std::size_t maxBytes);

// The text for a body past maxBytes, the same for every reader.
std::string tooLargeText(std::size_t maxBytes);

}  // namespace http
