// Linked into the router programs whose C++ runtime unwinds by DWARF tables
// (all but ARM's). The daemon catches no exception, and its own code is
// built without them: a throw from the C++ library can only end it. This
// unwinder finds no frame to unwind, so that the library's terminate
// handler says so and ends the program at once; the unwinder it replaces
// and the tables it read (no_unwind_tables.ld) are about 60 KB of a 600 KB
// program.

#include <cstdint>
#include <cstdlib>

extern "C" {

struct _Unwind_Exception;
struct _Unwind_Context;

// _URC_END_OF_STACK: no handler; __cxa_throw then calls std::terminate.
int _Unwind_RaiseException(_Unwind_Exception*) { return 5; }

// Only landing pads call these, and none is ever reached.
void _Unwind_Resume(_Unwind_Exception*) { std::abort(); }
void _Unwind_DeleteException(_Unwind_Exception*) {}
std::uintptr_t _Unwind_GetLanguageSpecificData(_Unwind_Context*) { return 0; }
std::uintptr_t _Unwind_GetRegionStart(_Unwind_Context*) { return 0; }
std::uintptr_t _Unwind_GetIP(_Unwind_Context*) { return 0; }
void _Unwind_SetGR(_Unwind_Context*, int, std::uintptr_t) {}
void _Unwind_SetIP(_Unwind_Context*, std::uintptr_t) {}

}  // extern "C"
