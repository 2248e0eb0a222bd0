# Sourced by build-router.sh and fetch.sh: Debian's own zlib and curl
# sources, through a private apt configuration (a deb-src entry for each
# Debian mirror the machine uses), so that the machine's own stays as it
# is. bash.
# shellcheck shell=bash disable=SC2034,SC2154

apt_dir=$cache/apt
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources"
          -o "Dir::State=$apt_dir/state" -o "Dir::Cache=$apt_dir/cache"
          -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root"
          -o "Acquire::Retries=0" -o "Acquire::http::Timeout=20")

# The newest version fetched of source package $1, or nothing.
newest_source() {
  find "$cache/sources" -mindepth 1 -maxdepth 1 -type d -name "$1-*" 2>/dev/null |
    sort -V | tail -n 1
}

have_sources() { [[ -n $(newest_source zlib) && -n $(newest_source curl) ]]; }

# The newest version of each that the mirror serves, kept beside those
# fetched before.
fetch_sources() {
  mkdir -p "$apt_dir/sources" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" \
    "$cache/sources"
  : > "$apt_dir/sources/debian.sources"
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e $f ]] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /URIs:[^\n]*debian/ { sub(/Types: deb/, "Types: deb-src"); print }' \
      "$f" >> "$apt_dir/sources/debian.sources"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -e $f ]] || continue
    sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' "$f"
  done > "$apt_dir/sources/debian.list"
  # --error-on=any: a mirror that cannot be reached is an error, not a
  # warning over the lists fetched before.
  if ! apt-get "${apt_opts[@]}" -q update --error-on=any >&2; then
    say "no Debian mirror answers"
    return 1
  fi
  local package version
  for package in zlib curl; do
    for version in $(apt-cache "${apt_opts[@]}" showsrc "$package" |
                       sed -n 's/^Version: //p' | sort -u | sort -r -V); do
      # An epoch's colon would split PATH-like variables later on.
      local dir=$cache/sources/$package-${version//:/_}
      [[ -d $dir ]] && break
      local tmp=$cache/sources/tmp-$package
      rm -rf "$tmp"
      mkdir -p "$tmp"
      if (cd "$tmp" && apt-get "${apt_opts[@]}" -q source "$package=$version" >&2); then
        mv "$(find "$tmp" -mindepth 1 -maxdepth 1 -type d)" "$dir"
        rm -rf "$tmp"
        break
      fi
      rm -rf "$tmp"
      say "the mirror does not serve $package $version; trying an older one"
    done
  done
  have_sources
}
