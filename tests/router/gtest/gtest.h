// The few GoogleTest macros the shared tables use, for the router builds,
// which have no GoogleTest: the same test files run there under qemu, built
// as the daemon is (no exceptions, no type information). A failure prints
// its test, its traces, the file and line, and what differed; main()
// (in unit_main.cc) runs every test and exits 1 after any failure.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mini_test {

struct Test {
  const char* Name;
  void (*Run)();
};

inline std::vector<Test>& tests() {
  static std::vector<Test> all;
  return all;
}
inline std::vector<std::string>& traces() {
  static std::vector<std::string> all;
  return all;
}
inline int& failures() {
  static int count = 0;
  return count;
}
inline const char*& current() {
  static const char* name = "";
  return name;
}

struct Register {
  Register(const char* name, void (*run)()) { tests().push_back({name, run}); }
};

struct Trace {
  explicit Trace(std::string name) { traces().push_back(std::move(name)); }
  ~Trace() { traces().pop_back(); }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
};

inline std::string shown(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
inline std::string shown(const char* s) { return shown(std::string_view(s)); }
inline std::string shown(const std::string& s) { return shown(std::string_view(s)); }
template <typename T>
std::string shown(const T& v) {
  return std::to_string(v);
}

inline void fail(const char* file, int line, const std::string& what) {
  ++failures();
  std::printf("FAIL %s (%s:%d)", current(), file, line);
  for (const std::string& t : traces()) std::printf(" [%s]", t.c_str());
  std::printf(": %s\n", what.c_str());
}

template <typename A, typename B>
void expectEq(const A& a, const B& b, const char* as, const char* bs, const char* file, int line) {
  if (!(a == b)) fail(file, line, std::string(as) + " == " + bs + ": " + shown(a) + " vs " + shown(b));
}
template <typename A, typename B>
void expectLe(const A& a, const B& b, const char* as, const char* bs, const char* file, int line) {
  if (!(a <= b)) fail(file, line, std::string(as) + " <= " + bs + ": " + shown(a) + " vs " + shown(b));
}

}  // namespace mini_test

#define MINI_TEST_JOIN2(a, b) a##b
#define MINI_TEST_JOIN(a, b) MINI_TEST_JOIN2(a, b)
#define TEST(suite, name)                                                                  \
  void suite##_##name();                                                                   \
  const mini_test::Register MINI_TEST_JOIN(suite##_##name, _registered)(#suite "." #name, \
                                                                         &suite##_##name); \
  void suite##_##name()
#define EXPECT_EQ(a, b) mini_test::expectEq((a), (b), #a, #b, __FILE__, __LINE__)
#define EXPECT_LE(a, b) mini_test::expectLe((a), (b), #a, #b, __FILE__, __LINE__)
#define EXPECT_TRUE(c) \
  ((c) ? void() : mini_test::fail(__FILE__, __LINE__, std::string(#c) + " is false"))
#define SCOPED_TRACE(name) \
  const mini_test::Trace MINI_TEST_JOIN(mini_trace_, __LINE__) { std::string(name) }
