#!/usr/bin/env bash
# build-router.sh [--tests | --fetch] [ARCH ...]: the daemon for routers, one
# static program per CPU family (musl, libcurl with HTTP only, zlib), built on
# an x86_64 Debian 12 with Zig's toolchain from the npm registry:
#   build/router/Tidewell_Net_AutoLogin-<ARCH>          the program, stripped
#   build/router/tidewell-autologin_<version>-1_<OpenWrt architecture>.ipk
#                                  for OpenWrt 24.10 and older (opkg), one for
#                                  each architecture name the program serves
#   build/router/tidewell-autologin-<version>-r1_<OpenWrt architecture>.apk
#                                  the same for OpenWrt 25.12 (apk)
#   build/router/luci-app-tidewell-autologin_<version>-1_all.ipk,
#   build/router/luci-app-tidewell-autologin-<version>-r1.apk
#                                  the LuCI pages, for opkg and for apk
#   build/router/tidewell-autologin_<version>_<ARCH>.tar.gz
#                                  for firmwares without a package manager:
#                                  the same files, the LuCI pages and an
#                                  install.sh
#   build/router/tidewell-autologin_<version>_arm64.deb, _armhf.deb
#                                  for Debian on ARM boards (Raspberry Pi OS,
#                                  Armbian): the aarch64 and arm programs
#   build/router/SHA256SUMS        only when every target was built
# ARCH: mipsel_24kc mips_24kc arm aarch64 x86_64; none means all.
# --tests also builds build/router/tests/exceptions-<ARCH> and unit-<ARCH>
# (the masking table) for the tests.
# --fetch only fetches the newest sources (and the toolchain if missing).
#
# The first run sets up (scripts/setup.sh --router: Debian packages, the
# toolchain, Debian's zlib and curl sources); later runs build from what it
# fetched and ask no one. The toolchain, Zig's cache, the sources and the
# libraries built from them are kept in $TIDEWELL_ROUTER_CACHE (default
# ~/.cache/tidewell-router), so that later builds, in any clone, only build
# the daemon. The parts are in packaging/router.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
here=$root/packaging/router
all=(mipsel_24kc mips_24kc arm aarch64 x86_64)
tests=0
targets=()
for arg in "$@"; do
  case "$arg" in
    --tests) tests=1 ;;
    --fetch) exec "$root/scripts/setup.sh" --router --fetch ;;
    mipsel_24kc | mips_24kc | arm | aarch64 | x86_64) targets+=("$arg") ;;
    *) echo "build-router: unknown architecture $arg (known: ${all[*]})" >&2; exit 2 ;;
  esac
done
[[ ${#targets[@]} -eq 0 ]] && targets=("${all[@]}")

if [[ $(uname -m) != x86_64 ]]; then
  echo "build-router: the toolchain runs on x86_64 Linux only, not on $(uname -m)" >&2
  exit 1
fi
"$root/scripts/setup.sh" --router >&2
# Packages get the modes they name, whatever the caller's umask: opkg gives
# the router's /etc, /usr/bin and /lib the modes of the package's folders.
umask 022

# shellcheck source=packaging/router/common.sh
. "$here/common.sh"
# shellcheck source=packaging/router/toolchain.sh
. "$here/toolchain.sh"
# shellcheck source=packaging/router/sources.sh
. "$here/sources.sh"
# shellcheck source=packaging/router/libraries.sh
. "$here/libraries.sh"
# shellcheck source=packaging/router/program.sh
. "$here/program.sh"
# shellcheck source=packaging/router/packages.sh
. "$here/packages.sh"
# shellcheck source=packaging/router/archive.sh
. "$here/archive.sh"
# shellcheck source=packaging/router/debian.sh
. "$here/debian.sh"
mkdir -p "$out/logs"
lock_cache
if ! have_toolchain || ! have_sources; then
  say "the toolchain or the sources are missing: run scripts/setup.sh --router (it needs the network once)"
  exit 1
fi
check_toolchain
zlib_src=$(newest_source zlib)
curl_src=$(newest_source curl)
say "Zig $zig_version, $(basename "$zlib_src"), $(basename "$curl_src")"

build_target() {
  local name=$1 triple cpu
  read -r triple cpu <<< "$(target_of "$name")"
  local dir=$out/$name
  : > "$out/logs/$name.made"
  write_tools "$dir/tools" "$triple" "$cpu"
  export ZIG_LOCAL_CACHE_DIR=$dir/zig-local
  local deps
  deps=$(libraries_for "$name" "$dir/tools")
  build_program "$name" "$dir" "$deps"
  [[ $tests -eq 0 ]] || build_test_program "$name" "$dir"
  local program=$out/Tidewell_Net_AutoLogin-$name arch
  for arch in $(openwrt_archs "$name"); do
    make_ipk "$program" "$arch"
    make_apk "$program" "$arch"
  done
  make_archive "$program" "$name"
  make_deb "$name" "$dir"
  made "Tidewell_Net_AutoLogin-$name"
  say "$name: $(stat -c %s "$program") bytes"
}

# One target more than there are cores at a time: a first build spends much
# of its time in configure scripts, which use one each.
failed=()
declare -A running=()
start() {
  local name=$1
  (build_target "$name") > "$out/logs/$name.log" 2>&1 &
  running[$!]=$name
}
finish_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  if [[ $status -ne 0 ]]; then
    failed+=("${running[$pid]}")
    say "${running[$pid]} failed; the end of $out/logs/${running[$pid]}.log:"
    tail -n 40 "$out/logs/${running[$pid]}.log" >&2
  else
    grep '^build-router:' "$out/logs/${running[$pid]}.log" | tail -n 1 >&2 || true
  fi
  unset "running[$pid]"
}
# What an earlier build left goes first: a target that fails now must not
# leave its old program or packages, nor a SHA256SUMS that lists them.
rm -f "$out/SHA256SUMS"
for name in "${targets[@]}"; do
  rm -f "$out/Tidewell_Net_AutoLogin-$name" "$out/tidewell-autologin_${version}_${name}.tar.gz" \
    "$out/tidewell-container-$name"  # made by versions before 1.2.1
  [[ -z $(debian_arch "$name") ]] || rm -f "$out/tidewell-autologin_${version}_$(debian_arch "$name").deb"
  for arch in $(openwrt_archs "$name"); do
    rm -f "$out/tidewell-autologin_${version}-1_${arch}.ipk" \
      "$out/tidewell-autologin-${version}-r1_${arch}.apk"
  done
  while [[ ${#running[@]} -gt $(nproc) ]]; do finish_one; done
  start "$name"
done
while [[ ${#running[@]} -gt 0 ]]; do finish_one; done
if [[ ${#failed[@]} -gt 0 ]]; then
  say "failed: ${failed[*]}"
  exit 1
fi
# The LuCI app, the same for every CPU.
name=luci
: > "$out/logs/luci.made"
make_luci_ipk
make_luci_apk
write_checksums "${targets[@]}" luci
ls "$out"/Tidewell_Net_AutoLogin-*
