# Sourced by build-router.sh and fetch.sh: where things are, and how the
# build speaks. bash.
# shellcheck shell=bash disable=SC2034,SC2154

# $root is the repository, set by the script that sources this.
out=$root/build/router
cache=${TIDEWELL_ROUTER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tidewell-router}
version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

started=$SECONDS
say() { echo "build-router: [$((SECONDS - started)) s] $*" >&2; }

# One build or fetch at a time per cache: clones share it.
lock_cache() {
  mkdir -p "$cache"
  exec 9>"$cache/lock"
  flock 9
}
