#!/usr/bin/env bash
# Installs what is missing, builds everything (the Linux program, the Windows
# one and the router ones) and runs every test.
#
# Only set-up (scripts/setup.sh --tests) may use the network, and on a
# machine set up before it does not. Everything after it runs in a network
# namespace of its own whose only way out leads nowhere and logs what tries
# it (tests/offline/run.sh): the run fails if anything does.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Every router target: the MIPS and ARM ones carry the risk, the ARM ones
# also make the Debian packages for boards, and the x86_64, aarch64 and ARM
# ones the container images.
router_archs=(mipsel_24kc mips_24kc arm aarch64 x86_64)

if [[ ${1:-} != --after-setup ]]; then
  "$root/scripts/setup.sh" --tests
  mkdir -p "$root/build"
  if [[ $(id -u) -eq 0 ]] && unshare -n true 2>/dev/null; then
    export TIDEWELL_PACKET_LOG=$root/build/packets.log
    exec unshare -n "$root/tests/offline/run.sh" "$root/test.sh" --after-setup
  fi
  echo "test.sh: no network namespace can be made here; the tests run in the machine's own" >&2
fi
started=$SECONDS

# The router programs build meanwhile, at low priority: a first build takes
# half an hour, mostly in configure scripts, while the other tests mostly wait.
# It builds in a network namespace with no way out at all, which shows that
# it fetches nothing (where namespaces cannot be made, it builds as it is).
mkdir -p "$root/build"
offline=()
if unshare -n true 2>/dev/null; then offline=(unshare -n); fi
# A session of its own, so that an early end stops the whole build.
setsid nice -n 19 "${offline[@]}" "$root/build-router.sh" --tests "${router_archs[@]}" \
  > "$root/build/router.log" 2>&1 &
router=$!
trap 'kill -- "-$router" 2>/dev/null || true' EXIT
"$root/build-windows.sh" --tests
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIDEWELL_WERROR=ON \
  -DTIDEWELL_WINDOWS_BUILD="$root/build/windows-test" \
  -DTIDEWELL_ROUTER_BUILD="$root/build/router" \
  -DTIDEWELL_ROUTER_ARCHS="$(IFS=';'; echo "${router_archs[*]}")" \
  -DTIDEWELL_CONTAINER_BUILD="$root/build/container"
cmake --build "$root/build/test"
cd "$root/build/test"
status=0
ctest --output-on-failure --timeout 900 -LE router || status=$?
if ! wait "$router"; then
  echo "test.sh: ./build-router.sh failed:" >&2
  tail -n 60 "$root/build/router.log" >&2
  exit 1
fi
trap - EXIT
cat "$root/build/router.log" >&2
# The container images, from the router programs.
"$root/packaging/container/build.sh" "$root/build/router" >&2
ctest --output-on-failure --timeout 900 -L router || status=$?
echo "test.sh: builds and tests took $((SECONDS - started)) s" >&2
exit "$status"
