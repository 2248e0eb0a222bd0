#!/usr/bin/env bash
# Installs what building needs on Debian 12: the Linux program by default;
# --windows: the Windows cross build; --router: the static router builds;
# --deb: the Linux program and the Debian package tools; --container: what
# builds the container images; --release: every build and the signing tools
# (./release.sh); --tests: everything the tests need (every build, Wine,
# qemu, podman, the namespace, packaging and signing tools).
# --router, --release and --tests also fetch what the router builds need besides
# packages (Zig's toolchain, Debian's zlib and curl sources) into their
# cache. Only what is missing is fetched: on a machine set up before, this
# asks no mirror or registry, and builds and tests need no network.
# --fetch (with --router, --release or --tests) fetches the newest sources
# again.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

linux=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev zlib1g-dev)
windows=(cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wixl msitools)
# The Zig toolchain comes from the npm registry; Debian's sources of zlib and
# curl through apt-get source (dpkg-dev, with bzip2 and xz for their archives).
router=(cmake ninja-build make dpkg-dev bzip2 xz-utils binutils-multiarch python3)
command -v npm >/dev/null || router+=(nodejs npm)
# What signs a release and its feeds, and reads them back.
signing=(openssl signify-openbsd gnupg python3)
packages=("${linux[@]}")
fetch=""
what=""
for arg in "$@"; do
  case "$arg" in
    --windows) packages=("${windows[@]}"); what=$arg ;;
    --router) packages=("${router[@]}"); fetch=${fetch:---missing}; what=$arg ;;
    --deb) packages=("${linux[@]}" dpkg-dev); what=$arg ;;
    --container) packages=(buildah podman python3); what=$arg ;;
    --release) packages=("${linux[@]}" dpkg-dev "${windows[@]}" "${router[@]}" buildah podman
                         "${signing[@]}")
               fetch=${fetch:---missing}; what=$arg ;;
    --tests) packages=("${linux[@]}" "${windows[@]}" "${router[@]}" libgtest-dev python3 iproute2
                       faketime lintian shellcheck systemd systemd-container dpkg-dev
                       wine wine64 qemu-user-static busybox-static
                       podman buildah runc
                       xvfb xdotool xclip x11-utils imagemagick fonts-wqy-microhei
                       "${signing[@]}")
             fetch=${fetch:---missing}; what=$arg ;;
    --fetch) fetch=--newest ;;
    *) echo "setup: unknown option $arg" >&2; exit 2 ;;
  esac
done
if [[ $fetch == --newest && -z $what ]]; then
  echo "setup: --fetch goes with --router, --release or --tests" >&2
  exit 2
fi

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
  apt=(-q -o Acquire::Retries=0 -o Acquire::http::Timeout=20)
  if ! apt-get "${apt[@]}" update --error-on=any ||
     ! apt-get "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
    echo "setup: could not install ${missing[*]}: no Debian mirror answers." \
         "Run scripts/setup.sh ${what:-} where one does (once; nothing after needs the network)." >&2
    exit 1
  fi
fi
case $fetch in
  --missing) "$root/packaging/router/fetch.sh" --missing ;;
  --newest) "$root/packaging/router/fetch.sh" ;;
esac
