#!/bin/sh
# install.sh [uninstall]: Tidewell_Net_AutoLogin for OpenWrt without opkg
# (25.12 and later, whose package manager is apk). Run on the router, as
# root, in the folder unpacked from tidewell-autologin_<version>_<arch>.tar.gz:
#   sh install.sh            installs, or upgrades what an earlier one put
#   sh install.sh uninstall  removes the program; the settings stay
# The settings, /etc/config/tidewell-autologin, are never replaced, and a
# firmware upgrade that keeps settings keeps them. ROOT names another root
# folder (for tests); nothing is then started or stopped.
# shellcheck shell=ash
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=${ROOT:-}
service=/etc/init.d/tidewell-autologin
settings=/etc/config/tidewell-autologin
defaults=/etc/uci-defaults/90-tidewell-autologin

live() { [ -z "$root" ]; }

files() { (cd "$here/files" && find . -type f | sed 's|^\.||'); }

stop_service() {
	if live && [ -x "$service" ]; then
		"$service" stop || true
		"$service" disable || true
	fi
}

install_files() {
	stop_service
	files | while read -r path; do
		if [ "$path" = "$settings" ] && [ -e "$root$path" ]; then
			continue
		fi
		mkdir -p "$root${path%/*}"
		# A new file moved over the old one: a running program's file is
		# replaced, not written into.
		cp -p "$here/files$path" "$root$path.new"
		mv -f "$root$path.new" "$root$path"
	done
	if live; then
		# What opkg's default_postinst does: the settings' first-run script
		# (it takes over an earlier package's config.txt), then start.
		# shellcheck source=/dev/null
		if (cd /etc/uci-defaults && . "./${defaults##*/}"); then
			rm -f "$defaults"
		fi
		"$service" enable
		"$service" start
	fi
	echo "installed; settings: uci show tidewell-autologin"
}

uninstall_files() {
	stop_service
	files | while read -r path; do
		[ "$path" = "$settings" ] || rm -f "$root$path"
	done
	rmdir "$root/usr/libexec/tidewell-autologin" 2>/dev/null || true
	echo "removed; the settings stay in $settings"
}

case "${1:-install}" in
install) install_files ;;
uninstall) uninstall_files ;;
*)
	echo "usage: sh install.sh [uninstall]" >&2
	exit 2
	;;
esac
