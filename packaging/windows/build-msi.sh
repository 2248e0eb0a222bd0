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

sed -e "s|@VERSION@|$version|g" "$here/Tidewell_Net_AutoLogin.wxs" > "$work/product.wxs"
# wixl takes the files' sources relative to where it runs.
cp "$build/Tidewell_Net_AutoLogin.exe" "$build/Tidewell_Net_AutoLogin_setup.exe" \
  "$build/Tidewell_Net_AutoLogin_edit.exe" "$build/Tidewell_Net_AutoLogin_settings.exe" \
  "$build/Tidewell_Net_AutoLogin_tray.exe" "$work/"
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
echo "$msi"
