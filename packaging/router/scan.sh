# Sourced by build-router.sh (and the tests): what a router program may not
# hold. bash; needs objdump and readelf that read MIPS and ARM
# (binutils-multiarch), and, for check_scan, $zig.
# shellcheck shell=bash

# The floating-point (and, on ARM, divide) instructions in a program's
# disassembly, one "count mnemonic" a line. Fails where objdump cannot read
# the file or shows no code, so that an unreadable program never passes.
# ARM: libunwind's lazy save and restore of VFP registers (vldmia/vstmia)
# runs only for unwind information that names VFP registers, which
# soft-float code never has; they are the only ones allowed.
cpu_instructions() {
  local file=$1 kind=$2 listing mnemonics pattern
  listing=$(objdump -d "$file") || return 1
  mnemonics=$(awk -F'\t' 'NF >= 3 { split($3, m, " "); print m[1] }' <<< "$listing")
  [[ -n $mnemonics ]] || return 1
  case $kind in
    mips) pattern='^([a-z0-9]+(\.[a-z0-9]+)+|[ls][wd]x?c1|[ls]uxc1|m[ft]h?c1|[ct]fc1|bc1[a-z]*)$' ;;
    arm) pattern='^(v[a-z0-9]+(\.[a-z0-9]+)*|[us]div)$' ;;
  esac
  grep -E "$pattern" <<< "$mnemonics" | grep -v -E '^(\.word|vldmia|vstmia)$' | sort | uniq -c ||
    true
}

# The ELF's own word on its float ABI: soft-float, or it fails. (Read whole:
# grep -q would end the pipe early, which pipefail counts as a failure.)
soft_float_abi() {
  local file=$1 kind=$2 header
  case $kind in
    mips) header=$(readelf -A "$file") && [[ $header == *"FP ABI: Soft float"* ]] ;;
    arm) header=$(readelf -h "$file") && [[ $header == *"soft-float ABI"* ]] ;;
  esac
}

# The scan must find what it looks for in an object that surely has it: a
# double multiplication built for the same CPU with an FPU. Without that,
# a scan that sees nothing proves nothing.
check_scan() {
  local dir=$1 triple=$2 kind=$3 hard found
  case $kind in
    mips) hard=(-target "$triple" -mcpu=mips32r2) ;;
    arm) hard=(-target arm-linux-musleabihf -mcpu=cortex_a7) ;;
  esac
  printf 'double f(double a, double b) { return a * b; }\n' > "$dir/hard.c"
  # shellcheck disable=SC2154 # zig: the caller's toolchain
  "$zig" cc "${hard[@]}" -O1 -c "$dir/hard.c" -o "$dir/hard.o"
  found=$(cpu_instructions "$dir/hard.o" "$kind") || return 1
  [[ -n $found ]]
}
