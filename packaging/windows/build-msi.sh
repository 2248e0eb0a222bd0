#!/usr/bin/env bash
# build-msi.sh BUILD-FOLDER [VERSION]: makes
# BUILD-FOLDER/Tidewell_Net_AutoLogin-<version>-x64.msi from the Windows
# programs built there, with wixl (msitools), and prints its path. The
# version is the project's unless given (the tests make a newer one). wixl has no tables for a service's recovery actions, so msibuild adds
# Windows Installer 5's own ones afterwards, with the few settings wixl drops.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
version=${2:-$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")}
msi="$build/Tidewell_Net_AutoLogin-$version-x64.msi"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sed -e "s|@VERSION@|$version|g" "$here/Tidewell_Net_AutoLogin.wxs" > "$work/product.wxs"
# wixl takes the files' sources relative to where it runs.
cp "$build/Tidewell_Net_AutoLogin.exe" "$build/Tidewell_Net_AutoLogin_setup.exe" "$work/"
rm -f "$msi"
(cd "$work" && wixl -a x64 -o "$msi" product.wxs)

# Restart 15 s after every failure, for ever (the last action repeats), also
# after a stop with an error of our own (exit code 1), not only after a crash.
tab=$'\t'
cat > "$work/MsiServiceConfigFailureActions.idt" <<IDT
MsiServiceConfigFailureActions${tab}Name${tab}Event${tab}ResetPeriod${tab}RebootMessage${tab}Command${tab}Actions${tab}DelayActions${tab}Component_
s72${tab}s255${tab}i2${tab}I4${tab}L255${tab}L255${tab}S255${tab}S255${tab}s72
MsiServiceConfigFailureActions${tab}MsiServiceConfigFailureActions
Recovery${tab}Tidewell_Net_AutoLogin${tab}1${tab}86400${tab}${tab}${tab}1[~]1[~]1${tab}15000[~]15000[~]15000${tab}Daemon
IDT
cat > "$work/MsiServiceConfig.idt" <<IDT
MsiServiceConfig${tab}Name${tab}Event${tab}ConfigType${tab}Argument${tab}Component_
s72${tab}s255${tab}i2${tab}i4${tab}S255${tab}s72
MsiServiceConfig${tab}MsiServiceConfig
NonCrashFailures${tab}Tidewell_Net_AutoLogin${tab}1${tab}4${tab}1${tab}Daemon
IDT

# The helper's type: an .exe of the package (18), deferred (0x400), as
# SYSTEM (0x800), its command line kept out of logs (0x2000, which wixl
# drops). Settings given on msiexec's command line reach the deferred part
# only as secure properties. The old version goes before the new one comes,
# so that its uninstall cannot take the new service with it.
msibuild "$msi" \
  -i "$work/MsiServiceConfigFailureActions.idt" \
  -i "$work/MsiServiceConfig.idt" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('MsiConfigureServices', 5850)" \
  -q "UPDATE CustomAction SET Type = $((18 | 0x400 | 0x800 | 0x2000)) WHERE Action = 'Configure'" \
  -q "UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;USER;PASSWORD;NETTYPE;STUDENTMODE;ROUTERIP;ROUTERMAC' WHERE Property = 'SecureCustomProperties'" \
  -q "UPDATE InstallExecuteSequence SET Sequence = 1501 WHERE Action = 'RemoveExistingProducts'"
echo "$msi"
