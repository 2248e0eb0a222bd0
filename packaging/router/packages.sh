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

# The LuCI app's files, as they stand on the router, in $1: the pages, their
# menu and access list, the rpcd plugin they ask, the Chinese catalog.
stage_luci_files() {
  local data=$1 luci=$root/packaging/openwrt/luci
  install -d -m 755 "$data/www/luci-static/resources/view/tidewell-autologin" \
    "$data/usr/share/luci/menu.d" "$data/usr/share/rpcd/acl.d" "$data/usr/libexec/rpcd" \
    "$data/usr/lib/lua/luci/i18n"
  install -m 644 "$luci"/htdocs/luci-static/resources/view/tidewell-autologin/*.js \
    "$data/www/luci-static/resources/view/tidewell-autologin/"
  install -m 644 "$luci/root/usr/share/luci/menu.d/luci-app-tidewell-autologin.json" \
    "$data/usr/share/luci/menu.d/"
  install -m 644 "$luci/root/usr/share/rpcd/acl.d/luci-app-tidewell-autologin.json" \
    "$data/usr/share/rpcd/acl.d/"
  install -m 755 "$luci/root/usr/libexec/rpcd/luci.tidewell-autologin" "$data/usr/libexec/rpcd/"
  # LuCI's language code for Simplified Chinese.
  python3 "$here/lmo.py" "$luci/po/zh_Hans/tidewell-autologin.po" \
    "$data/usr/lib/lua/luci/i18n/tidewell-autologin.zh-cn.lmo"
  chmod 644 "$data/usr/lib/lua/luci/i18n/tidewell-autologin.zh-cn.lmo"
}

tar_reproducibly() {
  tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime=@"$SOURCE_DATE_EPOCH" "$@"
}

# The daemon for opkg: $out/tidewell-autologin_<version>-1_$2.ipk.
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
License: $license
${project_url:+URL: $project_url
}Description: Keeps the router logged in to the campus network of Tidewell University:
 once a second it checks whether the internet answers and, when it does not,
 sends the portal's login request again. Settings: uci show tidewell-autologin
CONTROL
  echo /etc/config/tidewell-autologin > "$work/control/conffiles"
  install -m 755 "$root/packaging/router/postinst" "$work/control/postinst"
  install -m 755 "$root/packaging/router/prerm" "$work/control/prerm"
  chmod 644 "$work/control/control" "$work/control/conffiles"
  write_ipk "tidewell-autologin_${version}-1_${arch}.ipk" "$work"
}

# $out/$1: an ipk (a gzipped tar of debian-binary, control.tar.gz and
# data.tar.gz) of the control/ and data/ folders staged in $2, which goes.
write_ipk() {
  local file=$1 work=$2
  echo 2.0 > "$work/debian-binary"
  tar_reproducibly -C "$work/control" -czf "$work/control.tar.gz" .
  tar_reproducibly -C "$work/data" -czf "$work/data.tar.gz" .
  tar_reproducibly -C "$work" -czf "$out/$file" ./debian-binary ./control.tar.gz ./data.tar.gz
  rm -rf "$work"
  made "$file"
}

# The LuCI app for opkg: $out/luci-app-tidewell-autologin_<version>-1_all.ipk.
make_luci_ipk() {
  local work
  work=$(mktemp -d)
  chmod 755 "$work"
  stage_luci_files "$work/data"
  install -d -m 755 "$work/control"
  cat > "$work/control/control" <<CONTROL
Package: luci-app-tidewell-autologin
Version: $version-1
Depends: luci-base, tidewell-autologin
Source: tidewell-autologin
SourceName: luci-app-tidewell-autologin
Section: luci
Architecture: all
Installed-Size: $(find "$work/data" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
Maintainer: Tidewell_Net_AutoLogin developers
License: $license
${project_url:+URL: $project_url
}Description: LuCI pages for Tidewell_Net_AutoLogin: each login's state, its log, and its settings
CONTROL
  install -m 755 "$root/packaging/router/luci-postinst" "$work/control/postinst"
  chmod 644 "$work/control/control"
  write_ipk "luci-app-tidewell-autologin_${version}-1_all.ipk" "$work"
}

# The files OpenWrt's apk packages carry of themselves, in $1 for package $2:
# its file list (what default_postinst and default_prerm read to enable and
# stop its init script), its conffiles and their sums as shipped.
apk_package_files() {
  local data=$1 package=$2 dir=$1/lib/apk/packages
  install -d -m 755 "$dir"
  (cd "$data" && find . -type f ! -path './lib/apk/*' | sed 's|^\.||' | LC_ALL=C sort) > "$dir/$package.list"
  if [[ -e $data/etc/config/$package ]]; then
    echo "/etc/config/$package" > "$dir/$package.conffiles"
    echo "/etc/config/$package $(sha256sum < "$data/etc/config/$package" | cut -d' ' -f1)" \
      > "$dir/$package.conffiles_static"
  fi
  chmod 644 "$dir"/*
}

# $out/$1: an apk package of the files staged in $2, package $3 for
# architecture $4, with the scripts of a $5 ("daemon": apk-daemon-*, as
# OpenWrt's own packages run them; "luci": luci-postinst).
write_apk() {
  local file=$1 data=$2 package=$3 arch=$4 kind=$5 description=$6 depends=$7
  python3 - "$here" "$kind" "$package" "$version-r1" "$arch" "$description" "$depends" \
    "$license" "$project_url" > "$data.json" <<'FIELDS'
import json, os, sys
here, kind, name, version, arch, description, depends, license, url = sys.argv[1:]
files = {"daemon": {s: f"apk-daemon-{s}" for s in ("post-install", "post-upgrade",
                                                     "pre-deinstall")},
         "luci": {"post-install": "luci-postinst", "post-upgrade": "luci-postinst"}}[kind]
scripts = {}
for script, file in files.items():
    with open(os.path.join(here, file)) as f:
        scripts[script] = f.read()
json.dump({"name": name, "version": version, "arch": arch, "description": description,
           "origin": "tidewell-autologin", "maintainer": "Tidewell_Net_AutoLogin developers",
           "license": license, "url": url, "depends": depends.split(), "scripts": scripts},
          sys.stdout)
FIELDS
  python3 "$here/apk.py" "$out/$file" "$data" "$data.json"
  made "$file"
}

# The daemon for OpenWrt 25.12 (apk): $out/tidewell-autologin-<version>-r1_$2.apk
make_apk() {
  local program=$1 arch=$2 work
  work=$(mktemp -d)
  chmod 755 "$work"
  install -d -m 755 "$work/data"
  stage_files "$work/data" "$program"
  apk_package_files "$work/data" tidewell-autologin
  write_apk "tidewell-autologin-${version}-r1_${arch}.apk" "$work/data" tidewell-autologin \
    "$arch" daemon "Keeps the router logged in to the campus network of Tidewell University" ""
  rm -rf "$work"
}

# The LuCI app for apk: $out/luci-app-tidewell-autologin-<version>-r1.apk (noarch).
make_luci_apk() {
  local work
  work=$(mktemp -d)
  chmod 755 "$work"
  install -d -m 755 "$work/data"
  stage_luci_files "$work/data"
  apk_package_files "$work/data" luci-app-tidewell-autologin
  write_apk "luci-app-tidewell-autologin-${version}-r1.apk" "$work/data" \
    luci-app-tidewell-autologin noarch luci \
    "LuCI pages for Tidewell_Net_AutoLogin: each login's state, its log, and its settings" \
    "luci-base tidewell-autologin"
  rm -rf "$work"
}
