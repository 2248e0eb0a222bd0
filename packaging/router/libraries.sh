# Sourced by build-router.sh: zlib and libcurl for one target, built once
# from Debian's sources by build-deps.sh and kept in the cache. bash.
# shellcheck shell=bash disable=SC2034,SC2154

# Prints the folder that holds the libraries for target $1 (cc wrappers in
# $2), building them first where they are not there yet. Everything that
# goes into them names their folder: the target, the CPU and its flags, the
# sources, the toolchain (pinned by its lock file's digest) and the recipe.
libraries_for() {
  local name=$1 tools=$2 triple cpu deps recipe
  read -r triple cpu <<< "$(target_of "$name")"
  recipe=$(sha256sum < "$root/packaging/router/build-deps.sh" | cut -c1-12)
  deps=$cache/deps/$name-$(sha256sum <<< "$triple $cpu $(basename "$toolchain")" | cut -c1-12)
  deps+=-$(basename "$zlib_src")-$(basename "$curl_src")-$zig_version-$recipe
  if [[ ! -f $deps/done ]]; then
    say "$name: building zlib and libcurl (once per version)"
    rm -rf "$deps"
    "$root/packaging/router/build-deps.sh" "$tools" "$zlib_src" "$curl_src" "$deps" >&2
    touch "$deps/done"
  fi
  echo "$deps"
}
