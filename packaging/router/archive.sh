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
  install -m 755 "$root/packaging/router/install.sh" "$work/$top/install.sh"
  tar_reproducibly -C "$work" -czf "$out/tidewell-autologin_${version}_${name}.tar.gz" "$top"
  rm -rf "$work"
}

write_checksums() {
  (cd "$out" && sha256sum Tidewell_Net_AutoLogin-* ./*.ipk ./*.tar.gz | sed 's| \./| |' > SHA256SUMS)
}
