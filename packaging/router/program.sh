# Sourced by build-router.sh: the daemon for one target, linked statically,
# checked for instructions its routers lack, and stripped. bash.
# shellcheck shell=bash disable=SC2034,SC2154

# The instruction scan: cpu_instructions, soft_float_abi, check_scan.
# shellcheck source=packaging/router/scan.sh
. "$root/packaging/router/scan.sh"

# Builds $out/Tidewell_Net_AutoLogin-$1 in the folder $2 with the tools in
# $2/tools and the libraries in $3. Fails, leaving no program, where the
# scan finds what the CPU cannot run.
build_program() {
  local name=$1 dir=$2 deps=$3 triple
  read -r triple _ <<< "$(target_of "$name")"
  say "$name: building the daemon"
  local extra=$root/packaging/router/no_demangler.cc unwinder
  unwinder=$(unwinder_of "$name")
  [[ $unwinder == ON ]] || extra+=";$root/packaging/router/no_unwinder.cc"
  # Configured afresh each time, so that the toolchain file's flags apply.
  PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig cmake --fresh -S "$root" -B "$dir/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$root/cmake/zig-router.cmake" \
    -DTIDEWELL_ROUTER_TOOLS="$dir/tools" -DTIDEWELL_ROUTER_DEPS="$deps" \
    -DTIDEWELL_ROUTER_LTO="$(lto_of "$name")" \
    -DTIDEWELL_ONE_PROGRAM="$(one_program_of "$name")" \
    -DTIDEWELL_BUILD_TESTS=OFF \
    -DTIDEWELL_ROUTER_NO_UNWINDER="$([[ $unwinder == ON ]] && echo OFF || echo ON)" \
    -DTIDEWELL_EXTRA_SOURCES="$extra" \
    -DCURL_INCLUDE_DIR="$deps/include" -DCURL_LIBRARY="$deps/lib/libcurl.a" \
    -DZLIB_INCLUDE_DIR="$deps/include" -DZLIB_LIBRARY="$deps/lib/libz.a"
  cmake --build "$dir/build"
  local linked=$dir/build/Tidewell_Net_AutoLogin program=$out/Tidewell_Net_AutoLogin-$name
  # objcopy drops the MIPS procedure descriptors (.pdr), which nothing reads.
  objcopy --strip-all --remove-section=.pdr --remove-section=.comment "$linked" "$program"

  # The MIPS routers have no FPU and their kernels no emulator; the ARM
  # program must run on CPUs without VFP-D32, NEON or hardware divide.
  local kind=""
  case $name in mips*) kind=mips ;; arm) kind=arm ;; esac
  [[ -n $kind ]] || return 0
  local found
  if ! check_scan "$dir" "$triple" "$kind"; then
    say "$name: the instruction scan finds nothing in a hard-float object: objdump cannot read it"
    rm -f "$program"
    return 1
  fi
  # The program as linked, with its symbols: without them objdump reads
  # ARM literal pools as instructions.
  if ! found=$(cpu_instructions "$linked" "$kind"); then
    say "$name: objdump cannot read the program"
    rm -f "$program"
    return 1
  fi
  if [[ -n $found ]] || ! soft_float_abi "$program" "$kind"; then
    say "$name: instructions or a float ABI the routers lack:"
    echo "$found" >&2
    readelf -h -A "$program" | grep -E 'Flags|FP ABI' >&2 || true
    rm -f "$program"
    return 1
  fi
}

# Whether the program for target $1 is optimised at link time: the MIPS
# ones, whose size it keeps within budget (Zig 0.11 cannot for ARM; the
# others need not).
lto_of() {
  case "$1" in
    mips*) echo ON ;;
    *) echo OFF ;;
  esac
}

# Whether the program for target $1 is also the container images' entry
# (packaging/container/build.sh links tidewell-container to it): for the
# CPUs the images are made for.
one_program_of() {
  case "$1" in
    x86_64 | aarch64 | arm) echo ON ;;
    *) echo OFF ;;
  esac
}

# Whether the program for target $1 keeps the C++ runtime's unwinder: only
# ARM's, whose exception tables (.ARM.exidx) the runtime itself reads; the
# others get no_unwinder.cc. Either way a C++ exception ends the daemon.
unwinder_of() {
  case "$1" in
    arm) echo ON ;;
    *) echo OFF ;;
  esac
}

# $out/tests/exceptions-$1: C++ exceptions in the library and in a thread,
# for the tests. Compiled and linked in two steps (Zig 0.11 crashed doing
# both at once for ARMv7), with the daemon's flags, so that Zig uses the C
# and C++ libraries it built for the daemon instead of building them again.
build_test_program() {
  local name=$1 dir=$2 flags=(-Os -ffunction-sections -fdata-sections)
  [[ $(lto_of "$name") == OFF ]] || flags+=(-flto)
  mkdir -p "$out/tests"
  "$dir/tools/c++" -std=c++20 "${flags[@]}" -c "$root/tests/router/exceptions.cc" \
    -o "$dir/exceptions.o"
  "$dir/tools/c++" "${flags[@]}" -static -Wl,--gc-sections "$dir/exceptions.o" \
    -o "$dir/exceptions"
  objcopy --strip-all "$dir/exceptions" "$out/tests/exceptions-$name"
  # The masking table, built as the daemon's own code is, to run on each CPU.
  local unit=(tests/router/unit_main.cc src/status/redact_test.cc src/status/redact.cc
              src/util/text.cc src/util/query.cc) objects=() source
  for source in "${unit[@]}"; do
    objects+=("$dir/unit-$(basename "$source" .cc).o")
    "$dir/tools/c++" -std=c++20 "${flags[@]}" -fno-exceptions -fno-rtti \
      -I "$root/tests/router" -I "$root/src" -c "$root/$source" -o "${objects[-1]}"
  done
  "$dir/tools/c++" "${flags[@]}" -static -Wl,--gc-sections "${objects[@]}" -o "$dir/unit"
  objcopy --strip-all "$dir/unit" "$out/tests/unit-$name"
}
