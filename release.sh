#!/usr/bin/env bash
# ./release.sh: every file users download, from the commit checked out, in
# dist/<version>/ (the MSI, the .deb for amd64, arm64 and armhf, the router
# programs with their .ipk and .apk, the LuCI app, the tar.gz archives, the
# container archives, the keyring packages, the public keys, README.txt,
# SHA256SUMS and SHA256SUMS.asc), the feeds users add once in dist/feeds/
# (apk, opkg, apt), and the public keys in dist/keys/.
#
#   RELEASE_URL=https://…   where dist/ is published (dist/<version>/ is then
#                           RELEASE_URL/<version>/, the feeds RELEASE_URL/feeds/)
#   RELEASE_KEYS=DIR        the maintainer's secret keys (see the README: 发布);
#                           without it, throwaway keys in build/release-keys/,
#                           made once and reused, and README.txt says that this
#                           is a test release
#
# One commit gives the same bytes from any folder, time, umask, time zone or
# locale: every file carries the commit's time, and every signature scheme
# signs the same input the same way. The builds run in a network namespace
# with no way out, where one can be made. A failure leaves dist/ as it was.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
say() { echo "release: $*" >&2; }

"$root/scripts/setup.sh" --release >&2
umask 022
export TZ=UTC LC_ALL=C.UTF-8
cd "$root"
version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if ! git rev-parse --verify -q HEAD > /dev/null; then
  say "not a git checkout: a release is made from a commit"
  exit 1
fi
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  say "the checkout has changes: commit or stash them first (a release is one commit)"
  exit 1
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
TIDEWELL_BUILD_ID=$(git rev-parse HEAD)
export SOURCE_DATE_EPOCH TIDEWELL_BUILD_ID

url=${RELEASE_URL:-https://example.invalid/tidewell-autologin}
[[ -n ${RELEASE_URL:-} ]] || say "no RELEASE_URL: the feeds' address is a placeholder, $url"
test_release=()
if [[ -n ${RELEASE_KEYS:-} ]]; then
  keys=$(cd "$RELEASE_KEYS" && pwd -P)
  case $keys/ in
    "$(pwd -P)"/*) say "RELEASE_KEYS is inside the checkout: keep the keys elsewhere"; exit 1 ;;
  esac
else
  keys=$root/build/release-keys
  test_release=(--test)
  say "no RELEASE_KEYS: a test release, signed with the throwaway keys in build/release-keys/"
  python3 packaging/release/release.py keys "$keys"
fi

offline=()
if unshare -n true 2> /dev/null; then offline=(unshare -n); fi
say "building the router programs and packages"
"${offline[@]}" ./build-router.sh >&2
say "building the Windows programs and the MSI"
"${offline[@]}" ./build-windows.sh >&2
say "building the Debian package"
"${offline[@]}" packaging/build-deb.sh >&2
say "building the container images"
"${offline[@]}" packaging/container/build.sh build/router >&2

# Exactly what these builds made, not what older ones left beside it.
files=("build/windows/Tidewell_Net_AutoLogin-$version-x64.msi"
       "build/deb/tidewell-autologin_${version}_amd64.deb")
mapfile -t -O 2 files < <(sed 's|^[0-9a-f]*  |build/router/|' build/router/SHA256SUMS)
for platform in amd64 arm64 arm-v7 arm-v6 oci; do
  files+=("build/container/tidewell-autologin_${version}_$platform.tar")
done
python3 packaging/release/release.py assemble dist "$version" "$keys" "$url" \
  "${test_release[@]}" "${files[@]}"
say "made dist/$version/, dist/feeds/ and dist/keys/${test_release:+ (a test release)}"
