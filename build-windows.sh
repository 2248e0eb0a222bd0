#!/usr/bin/env bash
# Builds the Windows program on Debian 12 with MinGW-w64, installing what is
# missing: build/windows/Tidewell_Net_AutoLogin.exe, one self-contained .exe,
# and its installer, build/windows/Tidewell_Net_AutoLogin-<version>-x64.msi.
# With --tests (what ./test.sh uses): the same and the unit tests, with
# warnings as errors, in build/windows-test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup.sh" --windows >&2
dir="$root/build/windows"
options=(-DTIDEWELL_BUILD_TESTS=OFF)
if [[ "${1:-}" == "--tests" ]]; then
  dir="$root/build/windows-test"
  options=(-DTIDEWELL_BUILD_TESTS=ON -DTIDEWELL_WERROR=ON)
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${options[@]}" >&2
cmake --build "$dir" >&2
"$root/packaging/windows/build-msi.sh" "$dir"
