# Sourced by build-router.sh: for OpenWrt 25.12 (apk) and firmwares without
# opkg, the same files as the packages and an install.sh that installs,
# upgrades and uninstalls them; and the checksums of a whole build. bash.
# shellcheck shell=bash disable=SC2034,SC2154

# $out/tidewell-autologin_<version>_$2.tar.gz
make_archive() {
  local program=$1 name=$2 work top
  work=$(mktemp -d)
  top=tidewell-autologin-$version-$name
  install -d -m 755 "$work/$top"
  stage_files "$work/$top/files" "$program"
  stage_luci_files "$work/$top/files"
  install -m 755 "$root/packaging/router/install.sh" "$work/$top/install.sh"
  tar_reproducibly -C "$work" -czf "$out/tidewell-autologin_${version}_${name}.tar.gz" "$top"
  rm -rf "$work"
  made "tidewell-autologin_${version}_${name}.tar.gz"
}

# SHA256SUMS for exactly the files this run made (made() noted them for
# targets $@), not for what earlier runs left beside them.
write_checksums() {
  local name files=()
  for name in "$@"; do mapfile -t -O "${#files[@]}" files < "$out/logs/$name.made"; done
  (cd "$out" && sha256sum "${files[@]}" > SHA256SUMS)
}
