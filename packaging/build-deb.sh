#!/usr/bin/env bash
# Builds the Debian package with Debian's hardening flags into build/deb and
# prints its path: build/deb/tidewell-autologin_<version>_amd64.deb.
# One commit gives the same bytes wherever the checkout is and whoever runs
# it: the files carry the commit's time, the folders 0755 whatever the
# umask, and the paths in the debug information (and so the build-id) are
# relative to the checkout, from wherever the script is started.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" --deb >&2
dir="$root/build/deb"
umask 022
export LC_ALL=C.UTF-8 TZ=UTC
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
                                         stat -c %Y "$root/CMakeLists.txt")}
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# dpkg-buildflags maps the folder it is asked from (-ffile-prefix-map=PWD=.).
flags() { (cd "$root" && dpkg-buildflags --get "$1"); }
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWELL_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >&2
cmake --build "$dir" >&2
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$dir"/*.deb
