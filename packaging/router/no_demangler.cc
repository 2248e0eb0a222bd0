// Linked into the router programs only. The C++ runtime's default terminate
// handler names an uncaught exception's type through its demangler, which
// is about 50 KB of a 550 KB program; the daemon lets no exception escape,
// and where one would, its mangled name says as much.

#include <cstddef>

extern "C" char* __cxa_demangle(const char*, char*, std::size_t*, int* status) {
  if (status != nullptr) *status = -2;  // "not a valid name under the C++ ABI"
  return nullptr;
}
