#!/usr/bin/env python3
"""test_openwrt.py: the OpenWrt init script, launcher and first-run script,
run by BusyBox's ash (as on a router) in a small root folder of their own.
OpenWrt's own shell libraries are not to be had here, so the functions the
scripts take from them (config_load and config_get, procd_*, network_get_*)
and the router's binaries (uci, logger) are stand-ins that follow their
documented behaviour and record what they are asked; the scripts themselves
run as shipped."""
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import harness

ROOT = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
FILES = os.path.join(ROOT, "packaging", "openwrt", "files")
BUSYBOX = shutil.which("busybox") or "/bin/busybox"
NAME = "tidewell-autologin"
RUN_DIR = "/var/run/tidewell-autologin"
LAUNCHER = "/usr/libexec/tidewell-autologin/Tidewell_Net_AutoLogin"

# uci: values kept one file each under /tmp/uci, first read from
# /etc/config/<package> (config/option lines with single-quoted values).
UCI = r"""#!/bin/sh
store=/tmp/uci
load() {
	[ -e "$store/.loaded.$1" ] && return
	mkdir -p "$store"; : > "$store/.loaded.$1"
	[ -f "/etc/config/$1" ] || return 0
	awk -v pkg="$1" -v store="$store" '
		function unq(s) { gsub(/^'"'"'|'"'"'$/, "", s); return s }
		$1 == "config" { sec = unq($3); f = store "/" pkg "." sec; printf "%s", $2 > f; close(f) }
		$1 == "option" { v = $0; sub(/^[ \t]*option[ \t]+[^ \t]+[ \t]+/, "", v)
		                 f = store "/" pkg "." sec "." $2; printf "%s", unq(v) > f; close(f) }
	' "/etc/config/$1"
}
[ "$1" = -q ] && shift
cmd=$1; arg=$2
load "${arg%%.*}"
case "$cmd" in
get) [ -f "$store/$arg" ] || exit 1; cat "$store/$arg"; echo ;;
set) printf '%s' "${arg#*=}" > "$store/${arg%%=*}" ;;
commit) echo "$arg" >> /tmp/uci-commits ;;
*) exit 1 ;;
esac
"""

FUNCTIONS = r"""
config_load() { CONFIG_PACKAGE=$1; }
config_get() {
	local _value
	if _value=$(uci -q get "$CONFIG_PACKAGE.$2.$3"); then eval "$1=\$_value"; else eval "$1=\$4"; fi
}
config_get_bool() {
	local _bool
	config_get _bool "$2" "$3" "$4"
	case "$_bool" in 1|on|yes|true|enabled) _bool=1 ;; *) _bool=0 ;; esac
	eval "$1=\$_bool"
}
"""

PROCD = r"""
record() { printf '%s' "$1" >> /tmp/procd; shift; for a in "$@"; do printf '\t%s' "$a" >> /tmp/procd; done; echo >> /tmp/procd; }
procd_open_instance() { record open; }
procd_set_param() { record "$@"; }
procd_close_instance() { record close; }
procd_add_reload_trigger() { record reload_trigger "$@"; }
procd_add_interface_trigger() { record interface_trigger "$@"; }
"""

# network.sh asks netifd over ubus; here each interface is a folder.
NETWORK = r"""
network_flush_cache() { :; }
network_get_ipaddr() { eval "$1=\$(cat /tmp/net/$2/ipaddr 2>/dev/null)"; }
network_get_device() { eval "$1=\$(cat /tmp/net/$2/device 2>/dev/null)"; }
"""


class Router:
    """A root folder with BusyBox, the scripts as shipped and the stand-ins."""

    def __init__(self, test):
        self.root = tempfile.mkdtemp(prefix="tidewell-openwrt-")
        test.addCleanup(shutil.rmtree, self.root, True)
        for d in ("bin", "sbin", "usr/bin", "usr/libexec/tidewell-autologin", "etc/init.d",
                  "etc/config", "etc/uci-defaults", "lib/functions", "tmp", "var/run",
                  "sys/class/net"):
            os.makedirs(self.path(d), exist_ok=True)
        os.makedirs(self.path("dev"))
        os.mknod(self.path("dev/null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        os.chmod(self.path("dev/null"), 0o666)
        shutil.copy(BUSYBOX, self.path("bin/busybox"))
        applets = subprocess.run([BUSYBOX, "--list"], capture_output=True, text=True,
                                 check=True).stdout.split()
        for applet in applets:
            if applet not in ("busybox", "logger"):
                os.symlink("/bin/busybox", self.path("bin", applet))
        self.write("sbin/uci", UCI, 0o755)
        self.write("bin/logger", "#!/bin/sh\necho \"$*\" >> /tmp/syslog\n", 0o755)
        self.write("lib/functions.sh", FUNCTIONS)
        self.write("lib/functions/procd.sh", PROCD)
        self.write("lib/functions/network.sh", NETWORK)
        self.install(os.path.join(FILES, "tidewell-autologin.init"), "etc/init.d/" + NAME)
        self.install(os.path.join(FILES, "tidewell-autologin.run"), LAUNCHER[1:])
        self.install(os.path.join(FILES, "tidewell-autologin.config"), "etc/config/" + NAME)
        self.install(os.path.join(FILES, "tidewell-autologin.defaults"),
                     "etc/uci-defaults/90-" + NAME)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, name, text, mode=0o644):
        with open(self.path(name), "w") as f:
            f.write(text)
        os.chmod(self.path(name), mode)

    def read(self, name):
        path = self.path(name)
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def install(self, source, name):
        shutil.copy(source, self.path(name))
        os.chmod(self.path(name), 0o755)

    def sh(self, script):
        p = subprocess.run(["chroot", self.root, "/bin/sh", "-c", script],
                           env={"PATH": "/usr/bin:/usr/sbin:/bin:/sbin"}, capture_output=True,
                           text=True, timeout=30)
        if p.returncode != 0:
            raise AssertionError(f"{script}: {p.returncode} {p.stdout} {p.stderr}")
        return p.stdout

    def uci_set(self, **values):
        for key, value in values.items():
            self.sh("uci set " + shlex.quote(f"{NAME}.main.{key}={value}"))

    def start(self):
        """What procd's init does at start: start_service, service_triggers.
        Returns the calls procd got, one list each."""
        os.makedirs(self.path("tmp"), exist_ok=True)
        if os.path.exists(self.path("tmp/procd")):
            os.remove(self.path("tmp/procd"))
        self.sh(". /lib/functions.sh; . /lib/functions/procd.sh; "
                f". /etc/init.d/{NAME}; start_service; service_triggers")
        return [line.split("\t") for line in self.read("tmp/procd").splitlines()]

    def interface(self, name, ipaddr, device, mac):
        os.makedirs(self.path("tmp/net", name), exist_ok=True)
        self.write(f"tmp/net/{name}/ipaddr", ipaddr)
        self.write(f"tmp/net/{name}/device", device)
        os.makedirs(self.path("sys/class/net", device), exist_ok=True)
        self.write(f"sys/class/net/{device}/address", mac + "\n")


def instance(calls):
    """The parameters of the one instance procd was given, or None."""
    if ["open"] not in calls:
        return None
    body = calls[calls.index(["open"]) + 1:calls.index(["close"])]
    return {c[0]: c[1:] for c in body}


class InitScriptTest(unittest.TestCase):
    def test_nothing_starts_until_an_account_is_set_and_it_says_so_once(self):
        r = Router(self)
        for settings in ({}, {"enabled": "1"}, {"enabled": "0", "user": "u", "password": "p"}):
            with self.subTest(settings):
                r.uci_set(**settings)
                calls = r.start()
                self.assertIsNone(instance(calls))
                # Its triggers stand all the same: a reload starts it later.
                self.assertIn(["reload_trigger", NAME, "system"], calls)
        r.start()
        said = r.read("tmp/syslog").splitlines()
        self.assertEqual(len(said), 1, said)
        self.assertIn("未启动：请先设置账号并启用", said[0])
        self.assertIn(f"uci set {NAME}.main.user=", said[0])
        self.assertFalse(os.path.exists(r.path(RUN_DIR[1:], "config.txt")))

    def test_writes_config_txt_with_the_wan_address_and_starts_under_its_own_name(self):
        r = Router(self)
        r.interface("wan", "10.9.1.100", "eth1", "02:ab:cd:ef:12:34")
        r.interface("lan", "192.168.1.1", "br-lan", "02:00:00:00:00:01")
        r.write("etc/TZ", "CST-8\n")
        r.uci_set(enabled="1", user="2209150318", password="p'a s\"s 密", net_type="telecom",
                  student_mode="1")
        calls = r.start()
        params = instance(calls)
        self.assertEqual(r.read(f"{RUN_DIR[1:]}/config.txt"),
                         "User=2209150318\nPassword=p'a s\"s 密\nNet_Type=telecom\n"
                         "Student_Mode=1\nRouter_IP=10.9.1.100\nRouter_MAC=02:ab:cd:ef:12:34\n")
        self.assertEqual(stat.S_IMODE(os.stat(r.path(RUN_DIR[1:], "config.txt")).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(r.path(RUN_DIR[1:])).st_mode), 0o700)
        # procd tags the lines with the command's first word: the daemon's name.
        self.assertEqual(params["command"], [LAUNCHER, RUN_DIR])
        self.assertEqual(os.path.basename(params["command"][0]), "Tidewell_Net_AutoLogin")
        for arg in params["command"]:
            self.assertNotIn("p'a", arg)  # the password is on no command line
        self.assertEqual(params["env"], ["TZ=CST-8"])
        self.assertEqual(params["file"], [f"{RUN_DIR}/config.txt"])
        self.assertEqual(params["respawn"], ["3600", "15", "0"])
        self.assertEqual(params["stdout"], ["1"])
        # Started again when the settings or the time zone change, and when
        # the interface comes up again (a new lease, a new address).
        self.assertIn(["reload_trigger", NAME, "system"], calls)
        self.assertIn(["interface_trigger", "interface.*.up", "wan", f"/etc/init.d/{NAME}", "reload"],
                      calls)
        self.assertEqual(r.read("tmp/syslog"), "")

    def test_the_settings_that_name_the_address_and_zone(self):
        r = Router(self)
        r.interface("wan6", "10.0.0.7", "eth2", "02:00:00:00:00:07")
        r.write("etc/TZ", "CST-8\n")
        r.uci_set(enabled="1", user="u", password="p", interface="wan6")
        r.sh("uci set 'system.@system[0].timezone=HKT-8'")
        params = instance(r.start())
        self.assertIn("Router_IP=10.0.0.7\nRouter_MAC=02:00:00:00:00:07\n",
                      r.read(f"{RUN_DIR[1:]}/config.txt"))
        self.assertEqual(params["env"], ["TZ=HKT-8"])  # the system's setting first
        # A device behind the router: its address as given, nothing looked up.
        r.uci_set(router_ip="10.9.88.77", router_mac="52:7E:19:C0:3B:D6")
        r.start()
        self.assertIn("Router_IP=10.9.88.77\nRouter_MAC=52:7E:19:C0:3B:D6\n",
                      r.read(f"{RUN_DIR[1:]}/config.txt"))

    def test_an_interface_without_an_address_or_a_value_config_txt_cannot_hold(self):
        r = Router(self)
        r.uci_set(enabled="1", user="u", password="p")
        self.assertIsNone(instance(r.start()))
        self.assertIn("接口 wan 还没有 IPv4 地址", r.read("tmp/syslog"))
        r.interface("wan", "10.9.1.100", "eth1", "02:ab:cd:ef:12:34")
        r.uci_set(password=" p")
        self.assertIsNone(instance(r.start()))
        self.assertIn("首尾有空白", r.read("tmp/syslog"))
        r.uci_set(password="p")
        self.assertIsNotNone(instance(r.start()))

    def test_the_launcher_runs_the_daemon_in_the_folder_it_is_given(self):
        r = Router(self)
        r.write("usr/bin/Tidewell_Net_AutoLogin", "#!/bin/sh\npwd\n", 0o755)
        os.makedirs(r.path(RUN_DIR[1:]), exist_ok=True)
        self.assertEqual(r.sh(f"{LAUNCHER} {RUN_DIR}"), RUN_DIR + "\n")


class TakeoverTest(unittest.TestCase):
    OLD = "etc/tidewell-autologin/config.txt"

    def defaults(self, r):
        r.sh(f"cd /etc/uci-defaults && . ./90-{NAME}")

    def test_an_earlier_config_txt_is_taken_over_once(self):
        r = Router(self)
        os.makedirs(r.path("etc/tidewell-autologin"))
        r.write(self.OLD, "# 校园网\r\nUser=old\n User = 2209150318 \nPassword=p'q=r 密\n"
                          "Net_Type=cmcc\nStudent_Mode=1\nRouter_IP=\nRouter_MAC=\n", 0o600)
        self.defaults(r)
        get = lambda key: r.sh(f"uci -q get {NAME}.main.{key}").rstrip("\n")
        self.assertEqual([get(k) for k in ("user", "password", "net_type", "student_mode",
                                           "router_ip", "enabled")],
                         ["2209150318", "p'q=r 密", "cmcc", "1", "", "1"])
        self.assertEqual(r.read("tmp/uci-commits"), f"{NAME}\n")
        # Only one copy of the password is left.
        self.assertFalse(os.path.exists(r.path(self.OLD)))
        self.defaults(r)
        self.assertEqual(get("user"), "2209150318")

    def test_settings_made_with_uci_are_kept(self):
        r = Router(self)
        os.makedirs(r.path("etc/tidewell-autologin"))
        r.write(self.OLD, "User=old\nPassword=x\n", 0o600)
        r.uci_set(user="new", password="y", enabled="1")
        self.defaults(r)
        self.assertEqual(r.sh(f"uci -q get {NAME}.main.user"), "new\n")
        self.assertTrue(os.path.exists(r.path(self.OLD)))

    def test_without_an_account_it_stays_disabled(self):
        r = Router(self)
        os.makedirs(r.path("etc/tidewell-autologin"))
        r.write(self.OLD, "User=\nPassword=\n", 0o600)
        self.defaults(r)
        self.assertEqual(r.sh(f"uci -q get {NAME}.main.enabled"), "0\n")


if __name__ == "__main__":
    if not os.path.exists(BUSYBOX):
        print("skipped: BusyBox is missing (./scripts/setup.sh --tests installs busybox-static)")
        sys.exit(77)
    if os.geteuid() != 0:
        print("skipped: needs root for chroot")
        sys.exit(77)
    unittest.main(verbosity=2)
