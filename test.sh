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
say() { echo "test.sh: [$((SECONDS - started)) s] $*" >&2; }

# Three lines of work side by side, each in a session of its own so that an
# early end stops it whole:
# - the Linux program builds, then its tests run;
# - the Windows programs build (at lower priority), then their tests run;
# - the router programs build (at the lowest: a first build takes half an
#   hour, mostly in configure scripts), then the container images, then the
#   router tests. The router build runs in a network namespace with no way
#   out at all, which shows that it fetches nothing (where namespaces cannot
#   be made, it builds as it is).
# The tests mostly wait on the daemon's one-second turns. Suites have their
# own namespaces, folders and Wine prefix, and check only for processes they
# started themselves. Each line's output goes to its log, shown when it ends.
mkdir -p "$root/build"
offline=()
if unshare -n true 2>/dev/null; then offline=(unshare -n); fi
declare -A name_of=() log_of=()
trap 'for pid in "${!name_of[@]}"; do kill -- "-$pid" 2>/dev/null || true; done' EXIT
# launch NAME LOG COMMAND...: starts COMMAND in the background.
launch() {
  local name=$1 log=$2
  shift 2
  setsid "$@" > "$log" 2>&1 &
  name_of[$!]=$name
  log_of[$!]=$log
}
ctest_run=(ctest --test-dir "$root/build/test" --output-on-failure --timeout 900)

launch "./build-router.sh" "$root/build/router.log" \
  nice -n 19 "${offline[@]}" "$root/build-router.sh" --tests "${router_archs[@]}"
launch "./build-windows.sh" "$root/build/windows.log" \
  nice -n 10 "$root/build-windows.sh" --tests
status=0
if cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIDEWELL_WERROR=ON \
  -DTIDEWELL_WINDOWS_BUILD="$root/build/windows-test" \
  -DTIDEWELL_ROUTER_BUILD="$root/build/router" \
  -DTIDEWELL_ROUTER_ARCHS="$(IFS=';'; echo "${router_archs[*]}")" \
  -DTIDEWELL_CONTAINER_BUILD="$root/build/container" &&
  cmake --build "$root/build/test"; then
  say "the Linux build done"
  launch "the Linux tests" "$root/build/linux-tests.log" "${ctest_run[@]}" -j 3 -LE 'router|windows'
  linux_built=1
else
  status=1
  linux_built=0
fi

while ((${#name_of[@]})); do
  rc=0
  wait -n -p pid "${!name_of[@]}" || rc=$?
  name=${name_of[$pid]} log=${log_of[$pid]}
  unset "name_of[$pid]" "log_of[$pid]"
  if ((rc)); then
    status=1
    echo "test.sh: $name failed:" >&2
  fi
  case $name in
    ./build-*) if ((rc)); then tail -n 60 "$log" >&2; else cat "$log" >&2; fi ;;
    *) cat "$log" ;;
  esac
  say "$name ended"
  ((rc == 0 && linux_built)) || continue
  case $name in
    ./build-windows.sh)
      launch "the Windows tests" "$root/build/windows-tests.log" "${ctest_run[@]}" -j 2 -L windows ;;
    ./build-router.sh)
      # The container images are made from the router programs.
      # shellcheck disable=SC2016 # expanded by the inner shell
      launch "the router and container tests" "$root/build/router-tests.log" bash -c \
        '"$1/packaging/container/build.sh" --skip-if-unable "$1/build/router" && shift && "$@"' \
        _ "$root" "${ctest_run[@]}" -j 2 -L router ;;
  esac
done
trap - EXIT
echo "test.sh: builds and tests took $((SECONDS - started)) s" >&2
exit "$status"
