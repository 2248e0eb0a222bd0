#pragma once

#include <expected>
#include <string>
#include <string_view>

// The error every fallible function returns: its message is what the user sees.
struct Error {
  std::string Message;
};

template <class T>
using Result = std::expected<T, Error>;

// prefix followed by the cause's message, e.g. wrapError("获取本机IP失败: ", e).
inline Error wrapError(std::string_view prefix, const Error& cause) {
  return Error{std::string(prefix) + cause.Message};
}

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}
