#!/usr/bin/env bash
# Installs what building needs on Debian 12: the Linux program by default;
# --windows: the Windows cross build; --router: the static router builds;
# --deb: the Linux program and the Debian package tools; --tests: everything
# the tests need (every build, Wine, qemu, the namespace and packaging tools).
# --router and --tests also fetch what the router builds need besides
# packages (Zig's toolchain, Debian's zlib and curl sources) into their
# cache: builds and tests afterwards need no network.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

linux=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev zlib1g-dev)
windows=(cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wixl msitools)
# The Zig toolchain comes from the npm registry; Debian's sources of zlib and
# curl through apt-get source (dpkg-dev, with bzip2 and xz for their archives).
router=(cmake ninja-build make dpkg-dev bzip2 xz-utils binutils-multiarch)
fetch=0
command -v npm >/dev/null || router+=(nodejs npm)
packages=("${linux[@]}")
for arg in "$@"; do
  case "$arg" in
    --windows) packages=("${windows[@]}") ;;
    --router) packages=("${router[@]}"); fetch=1 ;;
    --deb) packages=("${linux[@]}" dpkg-dev) ;;
    --tests) packages=("${linux[@]}" "${windows[@]}" "${router[@]}" libgtest-dev python3 iproute2
                       faketime lintian shellcheck systemd dpkg-dev
                       wine wine64 qemu-user-static busybox-static)
             fetch=1 ;;
    *) echo "setup: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages: ${missing[*]} (run as root, or: sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# build-router.sh calls this script for its packages: it fetches itself.
if [[ $fetch -eq 1 && -z ${TIDEWELL_FETCHING:-} ]]; then
  "$root/build-router.sh" --fetch
fi
