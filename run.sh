#!/usr/bin/env bash
# Installs what is missing, builds the daemon and runs it with the options
# given, in the current directory (where config.txt lives).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup.sh" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTIDEWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" >&2
exec "$root/build/release/Tidewell_Net_AutoLogin" "$@"
