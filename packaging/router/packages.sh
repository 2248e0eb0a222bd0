# Sourced by build-router.sh: OpenWrt packages (opkg's .ipk) of a program,
# one for each architecture name it serves. bash.
# shellcheck shell=bash disable=SC2034,SC2154

# The OpenWrt architecture names each program serves (opkg
# print-architecture, /etc/apk/arch), each tested on its CPU under qemu.
openwrt_archs() {
  case "$1" in
    mipsel_24kc) echo "mipsel_24kc mipsel_24kc_24kf mipsel_74kc" ;;
    mips_24kc) echo "mips_24kc mips_4kec" ;;
    arm) echo "arm_arm1176jzf-s_vfp arm_cortex-a5_vfpv4 arm_cortex-a7 arm_cortex-a7_neon-vfpv4" \
           "arm_cortex-a7_vfpv4 arm_cortex-a8_vfpv3 arm_cortex-a9 arm_cortex-a9_neon" \
           "arm_cortex-a9_vfpv3-d16 arm_cortex-a15_neon-vfpv4" ;;
    aarch64) echo "aarch64_generic aarch64_cortex-a53 aarch64_cortex-a72 aarch64_cortex-a73" \
               "aarch64_cortex-a76" ;;
    x86_64) echo "x86_64" ;;
  esac
}

# The files a router gets, as they stand on it, in $1.
stage_files() {
  local data=$1 program=$2 files=$root/packaging/openwrt/files
  install -d -m 755 "$data/usr/bin" "$data/usr/libexec/tidewell-autologin" "$data/etc/init.d" \
    "$data/etc/config" "$data/etc/uci-defaults" "$data/etc/hotplug.d/ntp" \
    "$data/lib/upgrade/keep.d"
  install -m 755 "$program" "$data/usr/bin/Tidewell_Net_AutoLogin"
  install -m 755 "$files/tidewell-autologin.run" \
    "$data/usr/libexec/tidewell-autologin/Tidewell_Net_AutoLogin"
  install -m 755 "$files/tidewell-autologin.init" "$data/etc/init.d/tidewell-autologin"
  # The password is in it.
  install -m 600 "$files/tidewell-autologin.config" "$data/etc/config/tidewell-autologin"
  install -m 644 "$files/tidewell-autologin.defaults" "$data/etc/uci-defaults/90-tidewell-autologin"
  install -m 644 "$files/tidewell-autologin.ntp" "$data/etc/hotplug.d/ntp/90-tidewell-autologin"
  echo /etc/config/tidewell-autologin > "$data/lib/upgrade/keep.d/tidewell-autologin"
  chmod 644 "$data/lib/upgrade/keep.d/tidewell-autologin"
}

tar_reproducibly() {
  tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime=@"$SOURCE_DATE_EPOCH" "$@"
}

# $out/tidewell-autologin_<version>-1_$2.ipk: a gzipped tar of
# debian-binary, control.tar.gz and data.tar.gz.
make_ipk() {
  local program=$1 arch=$2 work
  work=$(mktemp -d)
  stage_files "$work/data" "$program"
  install -d -m 755 "$work/control"
  # The bytes of the files, as OpenWrt's own packages count them.
  local size
  size=$(find "$work/data" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
  cat > "$work/control/control" <<CONTROL
Package: tidewell-autologin
Version: $version-1
Source: tidewell-autologin
SourceName: tidewell-autologin
Section: net
Architecture: $arch
Installed-Size: $size
Maintainer: Tidewell_Net_AutoLogin developers
Description: Keeps the router logged in to the campus network of Tidewell University:
 once a second it checks whether the internet answers and, when it does not,
 sends the portal's login request again. Settings: uci show tidewell-autologin
CONTROL
  echo /etc/config/tidewell-autologin > "$work/control/conffiles"
  install -m 755 "$root/packaging/router/postinst" "$work/control/postinst"
  install -m 755 "$root/packaging/router/prerm" "$work/control/prerm"
  chmod 644 "$work/control/control" "$work/control/conffiles"
  echo 2.0 > "$work/debian-binary"
  tar_reproducibly -C "$work/control" -czf "$work/control.tar.gz" .
  tar_reproducibly -C "$work/data" -czf "$work/data.tar.gz" .
  tar_reproducibly -C "$work" -czf "$out/tidewell-autologin_${version}-1_${arch}.ipk" \
    ./debian-binary ./control.tar.gz ./data.tar.gz
  rm -rf "$work"
  made "tidewell-autologin_${version}-1_${arch}.ipk"
}
