# Sourced by build-router.sh and fetch.sh: where things are, and how the
# build speaks. bash.
# shellcheck shell=bash disable=SC2034,SC2154

# $root is the repository, set by the script that sources this.
out=$root/build/router
cache=${TIDEWELL_ROUTER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tidewell-router}
version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
# What the packages say of their licence: the authors have chosen none yet
# (packaging/debian/copyright), so every right is reserved.
license=LicenseRef-All-Rights-Reserved
# Where the packages say the project lives: TIDEWELL_PROJECT_URL, else the
# release's address (RELEASE_URL); none where neither is given.
project_url=${TIDEWELL_PROJECT_URL:-${RELEASE_URL:-}}

# Files in packages carry the time of the commit built (reproducible, and
# not 1970); outside a git checkout, that of CMakeLists.txt.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
                                         stat -c %Y "$root/CMakeLists.txt")}
export SOURCE_DATE_EPOCH

started=$SECONDS
say() { echo "build-router: [$((SECONDS - started)) s] $*" >&2; }

# Notes file $1 in $out as made by this run, for target $name.
made() { echo "$1" >> "$out/logs/$name.made"; }

# One build or fetch at a time per cache: clones share it.
lock_cache() {
  mkdir -p "$cache"
  exec 9>"$cache/lock"
  flock 9
}
