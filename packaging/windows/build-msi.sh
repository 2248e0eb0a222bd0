#!/usr/bin/env bash
# build-msi.sh BUILD-FOLDER [VERSION]: makes
# BUILD-FOLDER/Tidewell_Net_AutoLogin-<version>-x64.msi from the Windows
# programs built there, with wixl (msitools), and prints its path. The
# version is the project's unless given (the tests make a newer one).
# msibuild then sets what wixl cannot express. The service's recovery is set
# by the helper (ChangeServiceConfig2W), the way Windows honours it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
version=${2:-$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")}
msi="$build/Tidewell_Net_AutoLogin-$version-x64.msi"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same sources give the same MSI: its files carry the commit's time, and
# its codes come from the version and the build, which is the commit built
# (TIDEWELL_BUILD_ID names another). Changed sources are a build of their
# own, with codes new each time. Windows replaces an installed product only
# when the product code differs, so that code too follows the build: a
# release installs over a build of the same version made from another
# commit, instead of failing with "another version of this product is
# already installed".
root=$(cd "$here/../.." && pwd)
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
                                         stat -c %Y "$root/CMakeLists.txt")}
build_id=${TIDEWELL_BUILD_ID:-}
if [[ -z $build_id ]]; then
  if build_id=$(git -C "$root" rev-parse HEAD 2>/dev/null) &&
    [[ -z $(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null) ]]; then
    :
  else
    build_id=changed-$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  fi
fi
# Name-based (version 5) UUIDs under the upgrade code.
code() {
  python3 -c 'import sys, uuid; print("{%s}" % str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
    "$(sed -n 's/.*UpgradeCode="\([^"]*\)".*/\1/p' "$here/Tidewell_Net_AutoLogin.wxs")" "$1"
}
product_code=$(code "product $version $build_id")
package_code=$(code "package $version $build_id")

sed -e "s|@VERSION@|$version|g" -e "s|@PRODUCT_CODE@|${product_code:1:36}|g" \
  "$here/Tidewell_Net_AutoLogin.wxs" > "$work/product.wxs"
# wixl takes the files' sources relative to where it runs, and the
# cabinet each file's time from the file, in the local time zone.
cp "$build/Tidewell_Net_AutoLogin.exe" "$build/Tidewell_Net_AutoLogin_setup.exe" \
  "$build/Tidewell_Net_AutoLogin_edit.exe" "$build/Tidewell_Net_AutoLogin_settings.exe" \
  "$build/Tidewell_Net_AutoLogin_tray.exe" "$work/"
touch -d @"$SOURCE_DATE_EPOCH" "$work"/*.exe
export TZ=UTC
rm -f "$msi"
(cd "$work" && wixl -a x64 -o "$msi" product.wxs)

# The helper's type: an .exe of the package (18), deferred (0x400), as
# SYSTEM (0x800), its command line kept out of logs (0x2000, which wixl
# drops). Settings given on msiexec's command line reach the deferred part
# only as secure properties. The old version goes before the new one comes,
# so that its uninstall cannot take the new service with it. The status
# key, which the helper makes with its own access list, goes with an
# uninstall (a Name of "-": the key and all in it). A newer build of
# the same version (another product code) replaces the one installed
# (msidbUpgradeAttributesVersionMaxInclusive, 0x200) instead of going beside it.
upgrade_code=$(sed -n 's/.*UpgradeCode="\([^"]*\)".*/{\1}/p' "$here/Tidewell_Net_AutoLogin.wxs")
msibuild "$msi" \
  -q "UPDATE CustomAction SET Type = $((18 | 0x400 | 0x800 | 0x2000)) WHERE Action = 'Configure'" \
  -q "UPDATE CustomAction SET Type = $((18 | 0x400 | 0x800)) WHERE Action = 'ConfigureWithoutSettings'" \
  -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'" \
  -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('$upgrade_code', '$version', $((0x1 | 0x200)), 'WIX_UPGRADE_DETECTED')" \
  -q "UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;USER;PASSWORD;NETTYPE;STUDENTMODE;ROUTERIP;ROUTERMAC;TRAY' WHERE Property = 'SecureCustomProperties'" \
  -q "UPDATE InstallExecuteSequence SET Sequence = 1501 WHERE Action = 'RemoveExistingProducts'" \
  -q "INSERT INTO Registry (Registry, Root, \`Key\`, Name, Component_) VALUES ('StatusKey', 2, 'SOFTWARE\\Tidewell_Net_AutoLogin\\Status', '-', 'Menu')" \
  -q "UPDATE Component SET Condition = 'TRAY = \"1\"' WHERE Component = 'TrayAtLogon'"

# The names and messages users see, in Chinese. Windows Installer reads a
# database's strings in its code page, and has none for UTF-8: the database
# gets 936 (GBK), to which msibuild turns the UTF-8 it is given. A
# shortcut's name is a short (8.3) name and the long one.
printf '\r\n\r\n936\t_ForceCodepage\r\n' > "$work/_ForceCodepage.idt"
msibuild "$msi" -i "$work/_ForceCodepage.idt"
# The “ ” in the message are Chinese quotation marks, meant as text.
# shellcheck disable=SC1111
msibuild "$msi" \
  -q "UPDATE Shortcut SET Name = 'SETTINGS|设置' WHERE Shortcut = 'Settings'" \
  -q "UPDATE Shortcut SET Name = 'EDITCONF|编辑 config.txt' WHERE Shortcut = 'EditConfig'" \
  -q "UPDATE Shortcut SET Name = 'VIEWLOG|查看日志' WHERE Shortcut = 'ShowLog'" \
  -q "UPDATE LaunchCondition SET Description = '已经安装了更新版本的 Tidewell_Net_AutoLogin。要换回这个旧版本，请先在“设置”→“应用”里卸载新版本。' WHERE Condition = 'NOT WIX_DOWNGRADE_DETECTED'" \
  -q "UPDATE CustomAction SET Type = $((18 | 0x40 | 0x80)) WHERE Action = 'OpenSettings'" \
  -q "UPDATE CustomAction SET Type = $((18 | 0x40 | 0x400 | 0x800)) WHERE Action = 'StartTrays'"
# wixl's package code is random and its summary's times are the clock's.
python3 "$here/msi_summary.py" "$msi" "$package_code" "$SOURCE_DATE_EPOCH"
echo "$msi"
