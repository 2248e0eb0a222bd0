# Static router builds with Zig's clang, musl and libc++ (build-router.sh).
# TIDEWELL_ROUTER_TOOLS names a folder with cc, c++, ar and ranlib wrappers
# that call zig for one target; TIDEWELL_ROUTER_DEPS the prefix where zlib
# and libcurl for that target were installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TIDEWELL_ROUTER_TOOLS}/cc)
set(CMAKE_CXX_COMPILER ${TIDEWELL_ROUTER_TOOLS}/c++)
set(CMAKE_AR ${TIDEWELL_ROUTER_TOOLS}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TIDEWELL_ROUTER_TOOLS}/ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH ${TIDEWELL_ROUTER_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Small: unused functions and data dropped at link time, one static
# executable without symbols. -Os everywhere, compiler checks included: Zig
# builds its C and C++ libraries once for each optimisation mode it sees.
# The daemon's own code catches no exception and asks no type at run time:
# it is built without either (a try or a throw would not compile), which
# leaves out its unwind tables and landing pads, a tenth of it.
set(CMAKE_C_FLAGS_INIT "-Os -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-Os -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti \
-fno-asynchronous-unwind-tables -fno-unwind-tables")
# TIDEWELL_ROUTER_LTO: link-time optimisation of the program's own code,
# which takes a tenth off it (libcurl, zlib and Zig's libraries stay plain
# objects). Zig 0.11's linker crashes with it for ARM.
if(TIDEWELL_ROUTER_LTO)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -flto")
endif()
# Symbols stay until build-router.sh has scanned the program (objdump tells
# code from data by them) and stripped it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
# TIDEWELL_ROUTER_NO_UNWINDER: the program has no unwinder
# (packaging/router/no_unwinder.cc, among TIDEWELL_EXTRA_SOURCES), and so
# no use for the libraries' unwind tables either.
if(TIDEWELL_ROUTER_NO_UNWINDER)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT
         " -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/../packaging/router/no_unwind_tables.ld")
endif()
