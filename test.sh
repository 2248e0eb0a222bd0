#!/usr/bin/env bash
# Installs what is missing, builds everything (the Linux program and the
# Windows one) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup.sh" --tests
"$root/build-windows.sh" --tests
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIDEWELL_WERROR=ON \
  -DTIDEWELL_WINDOWS_BUILD="$root/build/windows-test"
cmake --build "$root/build/test"
cd "$root/build/test"
ctest --output-on-failure --timeout 900
