#!/bin/sh
# install.sh [uninstall]: Tidewell_Net_AutoLogin for OpenWrt without opkg
# (25.12 and later, whose package manager is apk). Run on the router, as
# root, in the folder unpacked from tidewell-autologin_<version>_<arch>.tar.gz:
#   sh install.sh            installs, or upgrades what an earlier one put
#   sh install.sh uninstall  removes the program; the settings stay
# The settings, /etc/config/tidewell-autologin, are never replaced, and a
# firmware upgrade that keeps settings keeps them. An upgrade leaves a
# service that was disabled disabled, as opkg does. Nothing is copied
# before the program has run on this router's CPU. For tests: ROOT names
# another root folder (nothing is then started or stopped), and EMULATOR
# the command that runs a program of the router's CPU here.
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

# A program for another CPU would only fail later, as "ELF: not found".
runs_here() {
	# shellcheck disable=SC2086 # EMULATOR is a command and its options
	${EMULATOR:-} "$here/files/usr/bin/Tidewell_Net_AutoLogin" -help > /dev/null 2>&1
}

install_files() {
	if ! runs_here; then
		echo "这个压缩包的程序不能在这台路由器的 CPU 上运行，没有安装任何文件。" >&2
		echo "请运行 cat /etc/apk/arch（OpenWrt 24.10 及更早：opkg print-architecture）查看架构名，" >&2
		echo "再按 README 的表格选对应类别的压缩包。" >&2
		exit 1
	fi
	# First install, or an upgrade of an enabled service: enabled after.
	# (What rc.common's "enabled" looks at: the start link in /etc/rc.d.)
	local enable=1
	if [ -e "$root$service" ] && ! ls "$root"/etc/rc.d/S*tidewell-autologin > /dev/null 2>&1; then
		enable=0
	fi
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
		if [ "$enable" = 1 ]; then
			"$service" enable
			"$service" start
		fi
		# LuCI's pages, where LuCI is: its menu read anew, rpcd's plugins.
		rm -f /tmp/luci-indexcache.*
		rm -rf /tmp/luci-modulecache/
		killall -HUP rpcd 2> /dev/null || true
	fi
	if [ "$enable" = 1 ]; then
		echo "installed; settings: uci show tidewell-autologin"
	else
		echo "installed; the service stays disabled (service tidewell-autologin enable)"
	fi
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
