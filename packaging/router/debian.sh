# Sourced by build-router.sh: Debian packages of the static ARM programs for
# Raspberry Pi OS, Armbian and Debian on ARM boards, laid out as the amd64
# package (cmake --install: the program, the systemd units, the manual, the
# README), with the same maintainer scripts. bash.
# shellcheck shell=bash disable=SC2034,SC2154

# The Debian architecture of each program that has a package.
debian_arch() {
  case "$1" in
    aarch64) echo arm64 ;;
    arm) echo armhf ;;
  esac
}

# $out/tidewell-autologin_<version>_<arch>.deb from the program of target
# $1, built in $2/build.
make_deb() {
  local name=$1 dir=$2 arch work
  arch=$(debian_arch "$name")
  [[ -n $arch ]] || return 0
  work=$(mktemp -d)
  # The package's root entry: dpkg-deb -x lays its mode on the folder it
  # unpacks into.
  chmod 755 "$work"
  DESTDIR=$work cmake --install "$dir/build" --prefix /usr > /dev/null
  install -m 755 "$out/Tidewell_Net_AutoLogin-$name" "$work/usr/bin/Tidewell_Net_AutoLogin"
  # Static by design: nothing on the board is needed, libcurl and zlib
  # are inside.
  install -d -m 755 "$work/usr/share/lintian/overrides"
  cat > "$work/usr/share/lintian/overrides/tidewell-autologin" <<'OVERRIDES'
# One static program for every board of this architecture, whatever its
# release: musl, libcurl and zlib are linked in on purpose.
tidewell-autologin: statically-linked-binary [usr/bin/Tidewell_Net_AutoLogin]
tidewell-autologin: embedded-library curl [usr/bin/Tidewell_Net_AutoLogin]
OVERRIDES
  chmod 644 "$work/usr/share/lintian/overrides/tidewell-autologin"
  install -d -m 755 "$work/DEBIAN"
  local script
  for script in postinst prerm postrm; do
    install -m 755 "$root/packaging/debian/$script" "$work/DEBIAN/$script"
  done
  local size
  size=$(du -sk --exclude=DEBIAN "$work" | cut -f1)
  cat > "$work/DEBIAN/control" <<CONTROL
Package: tidewell-autologin
Version: $version
Architecture: $arch
Maintainer: Tidewell_Net_AutoLogin developers <tidewell-autologin@example.invalid>
Installed-Size: $size
Section: net
Priority: optional
Description: keeps a machine logged in to the Tidewell campus network
 A console daemon for the campus network of Tidewell University: once a
 second it checks whether the internet answers and, when it does not, sends
 the portal's login request again. It runs as a systemd service with its
 settings in /var/lib/tidewell-autologin/config.txt.
CONTROL
  chmod 644 "$work/DEBIAN/control"
  (cd "$work" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
  chmod 644 "$work/DEBIAN/md5sums"
  find "$work" -exec touch -h -d @"$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$work" "$out/tidewell-autologin_${version}_${arch}.deb" >&2
  rm -rf "$work"
  made "tidewell-autologin_${version}_${arch}.deb"
}
