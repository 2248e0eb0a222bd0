#!/usr/bin/env python3
"""test_openwrt.py: the OpenWrt init script, launcher and first-run script,
run by BusyBox's ash (as on a router) in a small root folder of their own.
OpenWrt's own shell libraries are not to be had here, so the functions the
scripts take from them (config_load and config_get, procd_*, network_get_*)
and the router's binaries (uci, logger) are stand-ins that follow their
documented behaviour and record what they are asked; the scripts themselves
run as shipped."""
import os
import re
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
config_load() { CONFIG_PACKAGE=$1; uci -q get "$1.-" >/dev/null; }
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
config_foreach() {
	local _function=$1 _type=$2 _file _section
	for _file in /tmp/uci/"$CONFIG_PACKAGE".*; do
		_section=${_file#/tmp/uci/$CONFIG_PACKAGE.}
		case "$_section" in *.*) continue ;; esac
		[ "$(cat "$_file")" = "$_type" ] && "$_function" "$_section"
	done
	return 0
}
"""

PROCD = r"""
record() { printf '%s' "$1" >> /tmp/procd; shift; for a in "$@"; do printf '\t%s' "$a" >> /tmp/procd; done; echo >> /tmp/procd; }
procd_open_instance() { record open "$@"; }
procd_set_param() { record "$@"; }
procd_close_instance() { record close; }
procd_add_reload_trigger() { record reload_trigger "$@"; }
procd_add_reload_interface_trigger() { record interface_trigger "$@"; }
"""

# network.sh asks netifd over ubus; here each interface is a folder.
NETWORK = r"""
network_flush_cache() { :; }
network_get_ipaddr() { eval "$1=\$(cat /tmp/net/$2/ipaddr 2>/dev/null)"; }
network_get_device() { eval "$1=\$(cat /tmp/net/$2/device 2>/dev/null)"; }
network_get_physdev() { eval "$1=\$(cat /tmp/net/$2/physdev 2>/dev/null)"; }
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
        os.makedirs(self.path("etc/hotplug.d/ntp"))
        self.install(os.path.join(FILES, "tidewell-autologin.ntp"), "etc/hotplug.d/ntp/90-" + NAME)
        # Init scripts run through rc.common: here it notes what it is asked.
        self.write("etc/rc.common", '#!/bin/sh\necho "${1##*/} $2" >> /tmp/rc\n', 0o755)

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

    def uci_set(self, section="main", **values):
        for key, value in values.items():
            self.sh("uci set " + shlex.quote(f"{NAME}.{section}.{key}={value}"))

    def uci_get(self, path):
        return self.sh(f"uci -q get {NAME}.{path} || true").rstrip("\n")

    def start(self):
        """What procd's init does at start or reload: start_service,
        service_triggers. Returns the calls procd got, one list each."""
        os.makedirs(self.path("tmp"), exist_ok=True)
        if os.path.exists(self.path("tmp/procd")):
            os.remove(self.path("tmp/procd"))
        self.sh(". /lib/functions.sh; . /lib/functions/procd.sh; "
                f". /etc/init.d/{NAME}; start_service; service_triggers")
        return [line.split("\t") for line in self.read("tmp/procd").splitlines()]

    def stop(self):
        self.sh(f". /lib/functions.sh; . /lib/functions/procd.sh; . /etc/init.d/{NAME}; "
                "stop_service")

    def interface(self, name, ipaddr, device, mac, physdev=None):
        """A network netifd knows: its address, its device and that device's
        MAC ("" for none, as on PPPoE), and the device below it."""
        os.makedirs(self.path("tmp/net", name), exist_ok=True)
        self.write(f"tmp/net/{name}/ipaddr", ipaddr)
        self.write(f"tmp/net/{name}/device", device)
        if physdev:
            self.write(f"tmp/net/{name}/physdev", physdev)
        os.makedirs(self.path("sys/class/net", device), exist_ok=True)
        self.write(f"sys/class/net/{device}/address", mac + "\n")

    def config(self, section="main"):
        return self.read(f"{RUN_DIR[1:]}/{section}/config.txt")


def instances(calls):
    """The instances procd was given, by name: the parameters of each."""
    out, current = {}, None
    for call in calls:
        if call[0] == "open":
            current = out.setdefault(call[1], {})
        elif call[0] == "close":
            current = None
        elif current is not None:
            current[call[0]] = call[1:]
    return out


def config_txt(user, password, router_ip, router_mac, device, net_type="", student="0"):
    return (f"User={user}\nPassword={password}\nNet_Type={net_type}\nStudent_Mode={student}\n"
            f"Router_IP={router_ip}\nRouter_MAC={router_mac}\nInterface={device}\n")


class InitScriptTest(unittest.TestCase):
    def test_nothing_starts_until_an_account_is_set_and_it_says_so_once(self):
        r = Router(self)
        r.interface("wan", "10.9.1.100", "eth1", "02:ab:cd:ef:12:34")
        for settings in ({}, {"enabled": "1"}, {"enabled": "0", "user": "u", "password": "p"}):
            with self.subTest(settings):
                r.uci_set(**settings)
                calls = r.start()
                self.assertEqual(instances(calls), {})
                # Its triggers stand all the same: a reload starts it later.
                self.assertIn(["reload_trigger", NAME, "system"], calls)
        r.start()
        said = r.read("tmp/syslog").splitlines()
        self.assertEqual(len(said), 1, said)
        self.assertIn("未启动（main）：请先设置账号并启用", said[0])
        self.assertIn(f"uci set {NAME}.main.user=", said[0])
        self.assertFalse(os.path.exists(r.path(RUN_DIR[1:], "main", "config.txt")))

    def test_a_carrier_the_daemon_refuses_is_said_once_not_respawned(self):
        r = Router(self)
        r.interface("wan", "10.9.1.100", "eth1", "02:ab:cd:ef:12:34")
        r.uci_set(enabled="1", user="u", password="p", net_type="ctcc")
        for _ in range(3):
            self.assertEqual(instances(r.start()), {})
        said = r.read("tmp/syslog").splitlines()
        self.assertEqual(len(said), 1, said)
        self.assertIn("net_type 只能为空、telecom、unicom 或 cmcc，现在是 ctcc", said[0])
        self.assertIn(f"uci set {NAME}.main.net_type=telecom", said[0])
        r.uci_set(net_type="TeleCom")
        self.assertIn("main", instances(r.start()))

    def test_writes_config_txt_with_the_wan_address_and_starts_under_its_own_name(self):
        r = Router(self)
        r.interface("wan", "10.9.1.100", "eth1", "02:ab:cd:ef:12:34")
        r.interface("lan", "192.168.1.1", "br-lan", "02:00:00:00:00:01")
        r.write("etc/TZ", "CST-8\n")
        r.uci_set(enabled="1", user="2209150318", password="p'a s\"s 密", net_type="telecom",
                  student_mode="1")
        r.uci_set("global", trust_clock="1")
        calls = r.start()
        params = instances(calls)["main"]
        run = f"{RUN_DIR}/main"
        self.assertEqual(r.config(), config_txt("2209150318", "p'a s\"s 密", "10.9.1.100",
                                                "02:ab:cd:ef:12:34", "eth1", "telecom", "1"))
        for folder, mode in ((RUN_DIR, 0o700), (run, 0o700)):
            self.assertEqual(stat.S_IMODE(os.stat(r.path(folder[1:])).st_mode), mode)
        self.assertEqual(stat.S_IMODE(os.stat(r.path(run[1:], "config.txt")).st_mode), 0o600)
        # procd tags the lines with the command's name: the daemon's and the
        # instance's; the command is the launcher.
        self.assertEqual(params["command"], [f"{run}/Tidewell_Net_AutoLogin-main", run])
        self.assertEqual(os.readlink(r.path(run[1:], "Tidewell_Net_AutoLogin-main")), LAUNCHER)
        for arg in params["command"]:
            self.assertNotIn("p'a", arg)  # the password is on no command line
        self.assertEqual(params["env"], ["TIDEWELL_FOLD_REPEATS=1", "TZ=CST-8"])
        self.assertEqual(params["file"], [f"{run}/config.txt"])
        # Settings are checked first: an early end is a fault respawning
        # cannot mend, so procd gives up after five within the hour.
        self.assertEqual(params["respawn"], ["3600", "15", "5"])
        self.assertEqual(params["stdout"], ["1"])
        # Started again when the settings or the time zone change, and when
        # the network changes (a new lease, a new address, down).
        self.assertIn(["reload_trigger", NAME, "system"], calls)
        self.assertIn(["interface_trigger", "wan"], calls)
        self.assertEqual(r.read("tmp/syslog"), "")
        # A stop takes the password out of RAM with the daemon.
        r.stop()
        self.assertFalse(os.path.exists(r.path(run[1:])))

    def test_two_networks_two_accounts_two_instances(self):
        r = Router(self)
        r.interface("wan", "10.9.1.100", "eth1", "02:00:00:00:01:64")
        r.interface("wan2", "10.9.2.100", "eth2", "02:00:00:00:02:64")
        r.uci_set(enabled="1", user="first", password="p1")
        r.sh(f"uci set {NAME}.wan2=login")
        r.uci_set("wan2", enabled="1", user="second", password="p2", interface="wan2")
        calls = r.start()
        both = instances(calls)
        self.assertEqual(sorted(both), ["main", "wan2"])
        self.assertEqual(r.config("main"),
                         config_txt("first", "p1", "10.9.1.100", "02:00:00:00:01:64", "eth1"))
        self.assertEqual(r.config("wan2"),
                         config_txt("second", "p2", "10.9.2.100", "02:00:00:00:02:64", "eth2"))
        self.assertEqual(both["wan2"]["command"],
                         [f"{RUN_DIR}/wan2/Tidewell_Net_AutoLogin-wan2", f"{RUN_DIR}/wan2"])
        self.assertIn(["interface_trigger", "wan"], calls)
        self.assertIn(["interface_trigger", "wan2"], calls)
        # The second network goes down: its trigger reloads, and only its
        # instance is gone (procd stops what a reload no longer names, and
        # leaves an instance whose parameters are unchanged running).
        os.remove(r.path("tmp/net/wan2/ipaddr"))
        after = instances(r.start())
        self.assertEqual(after, {"main": both["main"]})
        self.assertFalse(os.path.exists(r.path(RUN_DIR[1:], "wan2")))
        self.assertIn("未启动（wan2）：接口 wan2 还没有 IPv4 地址", r.read("tmp/syslog"))

    def test_the_settings_that_name_the_address_and_zone(self):
        r = Router(self)
        r.interface("wan6", "10.0.0.7", "eth2", "02:00:00:00:00:07")
        r.write("etc/TZ", "CST-8\n")
        r.uci_set(enabled="1", user="u", password="p", interface="wan6")
        r.sh("uci set 'system.@system[0].timezone=HKT-8'")
        params = instances(r.start())["main"]
        self.assertEqual(r.config(), config_txt("u", "p", "10.0.0.7", "02:00:00:00:00:07", "eth2"))
        self.assertEqual(params["env"], ["TIDEWELL_FOLD_REPEATS=1", "TZ=HKT-8"])
        # A device behind the router: its address as given, still logged in
        # through the network's device.
        r.uci_set(router_ip="10.9.88.77", router_mac="52:7E:19:C0:3B:D6")
        r.start()
        self.assertEqual(r.config(), config_txt("u", "p", "10.9.88.77", "52:7E:19:C0:3B:D6", "eth2"))

    def test_pppoe_logs_in_with_the_mac_below_the_session(self):
        r = Router(self)
        r.interface("wan", "100.64.3.4", "pppoe-wan", "", physdev="eth1")
        os.makedirs(r.path("sys/class/net/eth1"))
        r.write("sys/class/net/eth1/address", "02:ab:cd:ef:12:34\n")
        r.uci_set(enabled="1", user="u", password="p")
        self.assertIn("main", instances(r.start()))
        self.assertEqual(r.config(),
                         config_txt("u", "p", "100.64.3.4", "02:ab:cd:ef:12:34", "pppoe-wan"))
        # A tunnel with no device below it has no MAC to send.
        os.remove(r.path("tmp/net/wan/physdev"))
        self.assertEqual(instances(r.start()), {})
        self.assertIn("接口 wan（pppoe-wan）没有 MAC 地址", r.read("tmp/syslog"))

    def test_an_interface_without_an_address_or_a_value_config_txt_cannot_hold(self):
        r = Router(self)
        r.uci_set(enabled="1", user="u", password="p")
        self.assertEqual(instances(r.start()), {})
        self.assertIn("接口 wan 还没有 IPv4 地址", r.read("tmp/syslog"))
        r.interface("wan", "10.9.1.100", "eth1", "02:ab:cd:ef:12:34")
        r.uci_set(password=" p")
        self.assertEqual(instances(r.start()), {})
        self.assertIn("首尾有空白", r.read("tmp/syslog"))
        r.uci_set(password="p")
        self.assertIn("main", instances(r.start()))

    def test_student_mode_waits_for_a_clock_ntp_has_set(self):
        r = Router(self)
        r.interface("wan", "10.9.1.100", "eth1", "02:ab:cd:ef:12:34")
        r.uci_set(enabled="1", user="u", password="p", student_mode="1")
        mode = lambda: re.search(r"Student_Mode=(\d)", r.config())[1]
        r.start()
        self.assertEqual(mode(), "0")
        self.assertIn("学生模式（main）：NTP 校准时间之后才生效", r.read("tmp/syslog"))
        hotplug = "/etc/hotplug.d/ntp/90-" + NAME
        # Events that do not say the clock is set change nothing.
        for event in ("ACTION=stratum stratum=16", "ACTION=periodic", "ACTION=unsync"):
            r.sh(f"env {event} sh {hotplug}")
        self.assertEqual(r.read("tmp/rc"), "")
        self.assertFalse(os.path.exists(r.path(RUN_DIR[1:], "clock-set")))
        # The first that does reloads the service; the quiet window counts.
        r.sh(f"env ACTION=stratum stratum=2 sh {hotplug}")
        self.assertEqual(r.read("tmp/rc"), f"{NAME} enabled\n{NAME} reload\n")
        r.start()
        self.assertEqual(mode(), "1")
        r.sh(f"env ACTION=step sh {hotplug}")  # once is enough
        self.assertEqual(r.read("tmp/rc").count("reload"), 1)
        # A clock with a battery: at once.
        r2 = Router(self)
        r2.interface("wan", "10.9.1.100", "eth1", "02:ab:cd:ef:12:34")
        r2.uci_set(enabled="1", user="u", password="p", student_mode="1")
        r2.uci_set("global", trust_clock="1")
        r2.start()
        self.assertIn("Student_Mode=1\n", r2.config())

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

    def test_the_first_router_releases_section_becomes_the_first_login(self):
        r = Router(self)
        r.write(f"etc/config/{NAME}", "config settings 'main'\n\toption enabled '1'\n"
                                      "\toption user 'u'\n\toption password 'p'\n"
                                      "\toption interface 'wan'\n", 0o600)
        r.interface("wan", "10.9.1.100", "eth1", "02:ab:cd:ef:12:34")
        # Before uci-defaults has run (or where it could not), it runs as is.
        self.assertIn("main", instances(r.start()))
        self.defaults(r)
        self.assertEqual((r.uci_get("main"), r.uci_get("global"), r.uci_get("global.trust_clock")),
                         ("login", "global", "0"))
        self.assertEqual(r.uci_get("main.user"), "u")
        self.assertEqual(list(instances(r.start())), ["main"])
        self.defaults(r)
        self.assertEqual(r.read("tmp/uci-commits").count(NAME), 2)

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
