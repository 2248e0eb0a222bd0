#!/usr/bin/env python3
"""test_openwrt.py: the OpenWrt init script, launcher and first-run script,
run by BusyBox's ash (as on a router) in a small root folder of their own.
OpenWrt's own shell libraries are not to be had here, so the functions the
scripts take from them (config_load and config_get, procd_*, network_get_*)
and the router's binaries (uci, logger) are stand-ins that follow their
documented behaviour and record what they are asked; the scripts themselves
run as shipped."""
import json
import os
import re
import shlex
import shutil
import stat
import struct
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
procd_add_interface_trigger() { record interface_trigger "$@"; }
"""

# network.sh asks netifd over ubus; here each interface is a folder.
NETWORK = r"""
network_flush_cache() { :; }
network_get_ipaddr() { eval "$1=\$(cat /tmp/net/$2/ipaddr 2>/dev/null)"; }
network_get_device() { eval "$1=\$(cat /tmp/net/$2/device 2>/dev/null)"; }
network_get_physdev() { eval "$1=\$(cat /tmp/net/$2/physdev 2>/dev/null)"; }
network_get_dnsserver() { eval "$1=\$(cat /tmp/net/$2/dns 2>/dev/null)"; }
"""

# procd's state on ubus: the instances it runs, one name a line in
# /tmp/running, printed as ubus prints an answer (indented with tabs, a
# field a line, as blobmsg_format_json_indent writes it). jsonfilter
# answers the two questions the scripts ask of it.
UBUS = r"""#!/bin/sh
[ "$1 $2 $3" = "call service list" ] || exit 1
tab=$(printf '\t')
printf '{\n%s"tidewell-autologin": {\n%s%s"instances": {' "$tab" "$tab" "$tab"
sep=""
for i in $(cat /tmp/running 2>/dev/null); do
	printf '%s\n%s%s%s"%s": {\n%s%s%s%s"running": true,\n%s%s%s%s"pid": 1234,\n' \
		"$sep" "$tab" "$tab" "$tab" "$i" "$tab" "$tab" "$tab" "$tab" "$tab" "$tab" "$tab" "$tab"
	printf '%s%s%s%s"command": [\n%s%s%s%s%s"/var/run/tidewell-autologin/%s/x"\n%s%s%s%s]\n%s%s%s}' \
		"$tab" "$tab" "$tab" "$tab" "$tab" "$tab" "$tab" "$tab" "$tab" "$i" "$tab" "$tab" "$tab" "$tab" \
		"$tab" "$tab" "$tab"
	sep=,
done
printf '\n%s%s}\n%s}\n}\n' "$tab" "$tab" "$tab"
"""
JSONFILTER = r"""#!/bin/sh
json=$(tr -d ' \t\n')
case "$2" in
*".instances['"*"'].running")
	i=${2#*instances[\'}; i=${i%%\']*}
	case "$json" in *"\"$i\":{\"running\":true"*) echo true ;; esac ;;
*".instances")
	case "$json" in *'"instances":{}'*) ;; *) echo "$json" ;; esac ;;
esac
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
        self.write("bin/ubus", UBUS, 0o755)
        self.write("usr/bin/jsonfilter", JSONFILTER, 0o755)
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

    def start(self, section="", follow=False):
        """What procd's init does at start or reload (start [section]), or
        for `follow`: start_service, service_triggers. Returns the calls
        procd got, one list each."""
        os.makedirs(self.path("tmp"), exist_ok=True)
        if os.path.exists(self.path("tmp/procd")):
            os.remove(self.path("tmp/procd"))
        keep = "KEEP_STOPPED=1; " if follow else ""
        self.sh(". /lib/functions.sh; . /lib/functions/procd.sh; "
                f". /etc/init.d/{NAME}; {keep}start_service {section}; service_triggers")
        return [line.split("\t") for line in self.read("tmp/procd").splitlines()]

    def stop(self, instance=""):
        self.sh(f". /lib/functions.sh; . /lib/functions/procd.sh; . /etc/init.d/{NAME}; "
                f"stop_service {instance}")

    def status(self):
        """What `service tidewell-autologin status` prints."""
        return self.sh(f". /lib/functions.sh; . /lib/functions/procd.sh; . /etc/init.d/{NAME}; "
                       "status_service")

    def interface(self, name, ipaddr, device, mac, physdev=None, dns=None):
        """A network netifd knows: its address, its device and that device's
        MAC ("" for none, as on PPPoE), the device below it, its resolvers."""
        os.makedirs(self.path("tmp/net", name), exist_ok=True)
        self.write(f"tmp/net/{name}/ipaddr", ipaddr)
        self.write(f"tmp/net/{name}/device", device)
        if physdev:
            self.write(f"tmp/net/{name}/physdev", physdev)
        if dns:
            self.write(f"tmp/net/{name}/dns", dns)
        os.makedirs(self.path("sys/class/net", device), exist_ok=True)
        self.write(f"sys/class/net/{device}/address", mac + "\n")
        self.network(name)

    def network(self, name):
        """A network in /etc/config/network, as uci reads it."""
        os.makedirs(self.path("tmp/uci"), exist_ok=True)
        self.write("tmp/uci/.loaded.network", "")
        self.write(f"tmp/uci/network.{name}", "interface")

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


def two_wans(test):
    """A Router with two networks up and an enabled login for each."""
    r = Router(test)
    r.interface("wan", "10.9.1.100", "eth1", "02:00:00:00:01:64")
    r.interface("wan2", "10.9.2.100", "eth2", "02:00:00:00:02:64")
    r.uci_set(enabled="1", user="first", password="p1")
    r.sh(f"uci set {NAME}.wan2=login")
    r.uci_set("wan2", enabled="1", user="second", password="p2", interface="wan2")
    return r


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
        self.assertIn("[main] 未启动：请先设置账号并启用", said[0])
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
        r.interface("wan", "10.9.1.100", "eth1", "02:ab:cd:ef:12:34", dns="10.0.0.53 10.0.1.53")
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
        # procd tags the lines with the command's name (the launcher's):
        # the daemon's, which with its process id fits procd's 31
        # characters; the instance's name leads each line instead.
        self.assertEqual(params["command"], [f"{run}/Tidewell_Net_AutoLogin", run])
        self.assertEqual(os.readlink(r.path(run[1:], "Tidewell_Net_AutoLogin")), LAUNCHER)
        self.assertLessEqual(len("Tidewell_Net_AutoLogin[65535]"), 31)
        for arg in params["command"]:
            self.assertNotIn("p'a", arg)  # the password is on no command line
        # Folded and capped for logd, its status beside config.txt, names
        # looked up with the WAN's own resolvers.
        # Its advice names the router's settings.
        self.assertEqual(params["env"], ["TIDEWELL_FOLD_REPEATS=1", "TIDEWELL_LOG_CAP=4096",
                                         "TIDEWELL_SETTINGS=uci", "TIDEWELL_LOG_TAG=main",
                                         f"TIDEWELL_STATUS_FILE={run}/status",
                                         "TIDEWELL_NAMESERVERS=10.0.0.53 10.0.1.53", "TZ=CST-8"])
        self.assertEqual(params["data"], [f"status_file={run}/status"])
        self.assertEqual(params["file"], [f"{run}/config.txt"])
        # Settings are checked first: an early end is a fault respawning
        # cannot mend, so procd gives up after five within the hour.
        self.assertEqual(params["respawn"], ["3600", "15", "5"])
        self.assertEqual(params["stdout"], ["1"])
        # Started again when the settings or the time zone change, and when
        # the network changes (a new lease, a new address, down).
        self.assertIn(["reload_trigger", NAME, "system"], calls)
        self.assertIn(["interface_trigger", "interface.*", "wan", f"/etc/init.d/{NAME}", "follow"],
                      calls)
        self.assertEqual(r.read("tmp/syslog"), "")
        # A stop takes the password out of RAM with the daemon.
        r.stop()
        self.assertFalse(os.path.exists(r.path(run[1:])))

    def test_two_networks_two_accounts_two_instances(self):
        r = two_wans(self)
        calls = r.start()
        both = instances(calls)
        self.assertEqual(sorted(both), ["main", "wan2"])
        self.assertEqual(r.config("main"),
                         config_txt("first", "p1", "10.9.1.100", "02:00:00:00:01:64", "eth1"))
        self.assertEqual(r.config("wan2"),
                         config_txt("second", "p2", "10.9.2.100", "02:00:00:00:02:64", "eth2"))
        self.assertEqual(both["wan2"]["command"],
                         [f"{RUN_DIR}/wan2/Tidewell_Net_AutoLogin", f"{RUN_DIR}/wan2"])
        self.assertIn("TIDEWELL_LOG_TAG=wan2", both["wan2"]["env"])
        follow = [f"/etc/init.d/{NAME}", "follow"]
        self.assertIn(["interface_trigger", "interface.*", "wan", *follow], calls)
        self.assertIn(["interface_trigger", "interface.*", "wan2", *follow], calls)
        # The second network goes down: its trigger reloads, and only its
        # instance is gone (procd stops what a reload no longer names, and
        # leaves an instance whose parameters are unchanged running).
        os.remove(r.path("tmp/net/wan2/ipaddr"))
        after = instances(r.start())
        self.assertEqual(after, {"main": both["main"]})
        self.assertFalse(os.path.exists(r.path(RUN_DIR[1:], "wan2")))
        self.assertIn("[wan2] 未启动：接口 wan2 还没有 IPv4 地址", r.read("tmp/syslog"))

    def test_stopping_one_instance_leaves_the_others_settings(self):
        r = two_wans(self)
        r.start()
        # service tidewell-autologin stop main: procd ends main alone, and
        # wan2 (respawned after a crash, say) still finds its config.txt.
        r.stop("main")
        self.assertFalse(os.path.exists(r.path(RUN_DIR[1:], "main")))
        self.assertTrue(os.path.exists(r.path(RUN_DIR[1:], "wan2", "config.txt")))
        # A name that is no section's leads nowhere else.
        r.stop("../wan2")
        self.assertTrue(os.path.exists(r.path(RUN_DIR[1:], "wan2", "config.txt")))
        r.stop()
        self.assertFalse(os.path.exists(r.path(RUN_DIR[1:], "wan2")))

    def test_an_instance_stopped_by_hand_stays_stopped_until_started(self):
        r = two_wans(self)
        r.start()
        r.stop("main")
        self.assertEqual(r.read(f"{RUN_DIR[1:]}/hint.main"), "stopped\n")
        # The network's changes and NTP's first sync leave it stopped.
        self.assertEqual(set(instances(r.start(follow=True))), {"wan2"})
        self.assertFalse(os.path.exists(r.path(RUN_DIR[1:], "main")))
        self.assertIn("main：没有运行：已停止（service tidewell-autologin start main 再启动它）",
                      r.status())
        # Starting it, or reloading the whole service, starts it again.
        self.assertEqual(set(instances(r.start("main"))), {"main", "wan2"})
        self.assertFalse(os.path.exists(r.path(RUN_DIR[1:], "hint.main")))
        r.stop("wan2")
        self.assertEqual(set(instances(r.start())), {"main", "wan2"})
        self.assertFalse(os.path.exists(r.path(RUN_DIR[1:], "stopped.wan2")))

    def test_a_network_that_is_not_there_is_said_and_kept(self):
        r = Router(self)
        r.interface("wan", "10.9.1.100", "eth1", "02:00:00:00:01:64")
        r.uci_set(enabled="1", user="u", password="p", interface="wan3")
        self.assertEqual(instances(r.start()), {})
        self.assertIn("[main] 未启动：网络 wan3 不存在：uci set tidewell-autologin.main.interface=wan",
                      r.read("tmp/syslog"))
        self.assertEqual(r.read(f"{RUN_DIR[1:]}/hint.main"), "no_network wan3\n")
        self.assertEqual(r.uci_get("main.interface"), "wan3")
        # Nor does a value that is no network's name reach uci's path.
        r.uci_set(interface="wan.proto")
        self.assertEqual(instances(r.start()), {})
        self.assertEqual(r.read(f"{RUN_DIR[1:]}/hint.main"), "no_network wan.proto\n")

    def test_a_fault_it_ended_with_is_said_where_it_no_longer_runs(self):
        r = Router(self)
        r.interface("wan", "10.9.1.100", "eth1", "02:00:00:00:01:64")
        r.uci_set(enabled="1", user="u", password="p")
        r.start()
        fault = ("启动失败：找不到 Interface 指定的网卡 'eth1'。这个登录的“网络”（LuCI“设置”里的“网络”，"
                 "uci 的 interface）的网卡不在了：它回来后会自动再启动")
        r.write(f"{RUN_DIR[1:]}/main/status", f"version=1\nkind=fault\ntext={fault}\n")
        self.assertEqual(r.status(), f"main：没有运行：{fault}\n")
        # A state from before that is not a fault says nothing of now.
        r.write(f"{RUN_DIR[1:]}/main/status", "version=1\nkind=online\ntext=外网正常（…）\n")
        self.assertEqual(r.status(), "main：没有运行\n")

    def test_status_says_what_each_instance_is_doing(self):
        r = Router(self)
        r.interface("wan", "10.9.1.100", "eth1", "02:00:00:00:01:64")
        r.uci_set(enabled="1", user="first", password="p1", student_mode="1")
        r.sh(f"uci set {NAME}.wan2=login")
        r.uci_set("wan2", enabled="1", user="second", password="p2", interface="wan2")
        r.network("wan2")
        r.start()
        r.write(f"{RUN_DIR[1:]}/main/status",
                "version=1\nkind=offline\ntitle=仍然断网：登录没有成功\n"
                "text=仍然断网：登录没有成功（…认证服务器回答 HTTP 200：账号或密码错误）\n")
        r.write("tmp/running", "main\n")
        self.assertEqual(r.status(),
                         "main：运行中：仍然断网：登录没有成功（…认证服务器回答 HTTP 200：账号或密码错误）\n"
                         "main：学生模式要等 NTP 校准时钟之后才生效（NTP 没有同步；时钟可信时："
                         f"uci set {NAME}.global.trust_clock=1）\n"
                         "wan2：没有运行：未启动：接口 wan2 还没有 IPv4 地址；它连上后会自动启动\n")

    def test_the_settings_that_name_the_address_and_zone(self):
        r = Router(self)
        r.interface("wan6", "10.0.0.7", "eth2", "02:00:00:00:00:07")
        r.write("etc/TZ", "CST-8\n")
        r.uci_set(enabled="1", user="u", password="p", interface="wan6")
        r.sh("uci set 'system.@system[0].timezone=HKT-8'")
        params = instances(r.start())["main"]
        self.assertEqual(r.config(), config_txt("u", "p", "10.0.0.7", "02:00:00:00:00:07", "eth2"))
        self.assertEqual(params["env"][-1], "TZ=HKT-8")
        self.assertFalse([e for e in params["env"] if e.startswith("TIDEWELL_NAMESERVERS")])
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
        r.network("wan")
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
        self.assertIn("[main] 学生模式：NTP 校准时间之后才生效", r.read("tmp/syslog"))
        hotplug = "/etc/hotplug.d/ntp/90-" + NAME
        # Events that do not say the clock is set change nothing.
        for event in ("ACTION=stratum stratum=16", "ACTION=periodic", "ACTION=unsync"):
            r.sh(f"env {event} sh {hotplug}")
        self.assertEqual(r.read("tmp/rc"), "")
        self.assertFalse(os.path.exists(r.path(RUN_DIR[1:], "clock-set")))
        # The first that does reloads the service, where procd runs it (a
        # service stopped by hand stays stopped); the quiet window counts.
        r.write("tmp/running", "main\n")
        r.sh(f"env ACTION=stratum stratum=2 sh {hotplug}")
        self.assertEqual(r.read("tmp/rc"), f"{NAME} follow\n")
        r.start()
        self.assertEqual(mode(), "1")
        r.sh(f"env ACTION=step sh {hotplug}")  # once is enough
        self.assertEqual(r.read("tmp/rc").count("follow"), 1)
        # Stopped by hand: the clock is noted, nothing is started.
        r3 = Router(self)
        r3.sh(f"env ACTION=step sh {hotplug}")
        self.assertEqual(r3.read("tmp/rc"), "")
        self.assertTrue(os.path.exists(r3.path(RUN_DIR[1:], "clock-set")))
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


LUCI = os.path.join(ROOT, "packaging", "openwrt", "luci")
VIEWS = os.path.join(LUCI, "htdocs/luci-static/resources/view/tidewell-autologin")
PLUGIN = "usr/libexec/rpcd/luci.tidewell-autologin"
sys.path.insert(0, os.path.join(ROOT, "packaging", "router"))
import lmo  # noqa: E402  (the project's own catalog writer)


def luci_json(name):
    with open(os.path.join(LUCI, "root", name)) as f:
        return json.load(f)


def init_script_options():
    """The options the init script reads, by section type: login's from
    config_get in start_login, global's by name."""
    with open(os.path.join(FILES, "tidewell-autologin.init")) as f:
        text = f.read()
    login = set(re.findall(r'config_get(?:_bool)? \w+ "\$section" (\w+)', text))
    glob = set(re.findall(r"config_get(?:_bool)? \w+ global (\w+)", text))
    return login, glob


def run_views(states):
    """What tests/luci/views.js saw the pages do, given `states`."""
    node = shutil.which("node")
    if node is None:
        raise unittest.SkipTest("node is missing (./scripts/setup.sh --tests installs it)")
    p = subprocess.run([node, os.path.join(ROOT, "tests/luci/views.js"), VIEWS],
                       input=json.dumps(states), capture_output=True, text=True, timeout=60)
    if p.returncode != 0:
        raise AssertionError(p.stderr)
    return json.loads(p.stdout)


class LuciTest(unittest.TestCase):
    """luci-app-tidewell-autologin as far as the project's tests reach
    without LuCI: what LuCI reads of its menu and access list, its pages run
    against stand-ins of LuCI's classes (tests/luci/views.js), its
    catalog, and its rpcd plugin under BusyBox."""

    STATE_OFFLINE = {"kind": "offline", "title": "仍然断网：登录没有成功",
                     "text": "仍然断网：登录没有成功（2027-01-03 08:00:00 起已发送 3 次登录；最近一次认证服务器回答 HTTP 200：账号或密码错误）"}

    def states(self):
        main = {".name": "main", ".type": "login", "enabled": "1", "interface": "wan",
                "student_mode": "1"}
        wan2 = {".name": "wan2", ".type": "login", "enabled": "1", "interface": "wan2"}
        glob = {".name": "global", ".type": "global", "trust_clock": "0"}
        line = ("Sun Jan  3 08:00:01 2027 daemon.info Tidewell_Net_AutoLogin[123]: [main] "
                "⚠️ 检测到断网，正在重新登录...")
        status = {"sections": {
                      "main": {"running": True, "stopped": False, "state": self.STATE_OFFLINE,
                               "said": None, "hint": None, "log": [line]},
                      "wan2": {"running": False, "stopped": False, "state": None,
                               "said": "未启动：接口 wan2 还没有 IPv4 地址；它连上后会自动启动",
                               "hint": "no_address wan2", "log": []}},
                  "networks": ["lan", "wan", "wan2"], "clock_set": False}
        stopped = {"sections": {
                       "main": {"running": False, "stopped": True, "state": self.STATE_OFFLINE,
                                "said": None, "hint": "stopped", "log": []}},
                   "networks": ["lan", "wan"], "clock_set": False}
        fault = {"kind": "fault", "title": "启动失败",
                 "text": "启动失败：找不到 Interface 指定的网卡 'eth1'。这个登录的“网络”（LuCI“设置”里的"
                         "“网络”，uci 的 interface）的网卡不在了：它回来后会自动再启动"}
        ended = {"sections": {
                     "main": {"running": False, "stopped": False, "state": fault, "said": None,
                              "hint": None, "log": []}},
                 "networks": ["lan", "wan"], "clock_set": True}
        return {
            "settings": {
                "sections": [main, {".name": "typo", ".type": "login", "interface": "wan3"}, glob],
                "answers": {f"luci.{NAME}.status": status}},
            "one online, one not started": {
                "sections": [main, wan2, glob], "answers": {f"luci.{NAME}.status": status}},
            "stopped by hand": {
                "sections": [main, glob], "answers": {f"luci.{NAME}.status": stopped}},
            "ended with a fault": {
                "sections": [main, glob], "answers": {f"luci.{NAME}.status": ended}},
            "a network that is not there": {
                "sections": [{".name": "typo", ".type": "login", "enabled": "1",
                              "interface": "wan3"}, glob],
                "answers": {f"luci.{NAME}.status": {
                    "sections": {"typo": {"running": False, "hint": "no_network wan3", "log": []}},
                    "networks": ["lan", "wan"], "clock_set": True}}},
        }

    def test_text_from_outside_stays_text(self):
        """Hostile text in every string the page shows (the daemon's title
        and text, the portal's answer in them, the init script's hint and
        log text, a network's and a section's name, a log line): LuCI's E()
        takes a lone string for HTML, and the stand-in does the same."""
        hostile = [harness.PAGE_SCRIPT, '"><svg onload=alert(1)>', "</textarea><b>x</b>",
                   "ends in \\", r'{"msg":"\u8d26\u53f7"} &amp; &lt;i&gt;']
        section = hostile[0]
        sections = [{".name": section, ".type": "login", "enabled": "1", "interface": hostile[1]},
                    {".name": "wan2", ".type": "login", "enabled": "1", "interface": hostile[2]},
                    {".name": "wan3", ".type": "login", "enabled": "1", "interface": "wan"},
                    {".name": "global", ".type": "global", "trust_clock": "1"}]
        state = {"kind": "offline", "title": hostile[2], "text": " | ".join(hostile)}
        status = {"sections": {
                      section: {"running": True, "state": state, "log": hostile},
                      "wan2": {"running": False, "said": hostile[3] + " " + hostile[4],
                               "log": hostile},
                      "wan3": {"running": False, "hint": "no_address " + hostile[1]}},
                  "networks": [hostile[4], "wan"], "clock_set": True}
        seen = run_views({"hostile": {"sections": sections,
                                      "answers": {f"luci.{NAME}.status": status}}})
        self.assertEqual(seen["statusMarkup"]["hostile"], [])
        page = seen["status"]["hostile"]
        for text in hostile + [state["text"], status["sections"]["wan2"]["said"], '"><svg']:
            self.assertIn(text, page)

    def test_the_menu_leads_to_the_pages_and_the_acl_grants_what_they_ask(self):
        menu = luci_json("usr/share/luci/menu.d/luci-app-tidewell-autologin.json")
        views = {v["action"]["path"] for v in menu.values() if v["action"]["type"] == "view"}
        self.assertEqual(views, {"tidewell-autologin/status", "tidewell-autologin/settings"})
        for view in views:
            self.assertTrue(os.path.exists(os.path.join(VIEWS, "..", view + ".js")), view)
        top = menu["admin/services/tidewell-autologin"]
        self.assertEqual(top["depends"]["acl"], ["luci-app-tidewell-autologin"])
        acl = luci_json("usr/share/rpcd/acl.d/luci-app-tidewell-autologin.json")
        [(name, grant)] = acl.items()
        self.assertEqual(name, "luci-app-tidewell-autologin")
        self.assertEqual(grant["read"]["uci"], [NAME])
        self.assertEqual(grant["write"]["uci"], [NAME])
        # Every call the pages declare is granted, and nothing more.
        seen = run_views(self.states())
        declared = {(d["object"], d["method"]) for d in seen["declared"]}
        granted = {(o, m) for part in ("read", "write") for o, ms in grant[part]["ubus"].items()
                   for m in ms}
        self.assertEqual(declared, granted)
        self.assertEqual(set(grant["write"]["ubus"]), {f"luci.{NAME}"})
        self.assertEqual(grant["write"]["ubus"][f"luci.{NAME}"], ["act"])
        # No procd method: rpcd grants a method whatever its arguments, and
        # procd's service list names every service's command line.
        self.assertEqual(set(grant["read"]["ubus"]), {f"luci.{NAME}"})

    def test_the_settings_are_the_ones_the_init_script_reads(self):
        forms = run_views(self.states())["forms"]
        self.assertEqual(forms["config"], NAME)
        login, glob = init_script_options()
        [logins, globals_] = forms["sections"]
        self.assertEqual((logins["kind"], globals_["kind"]), ("TypedSection", "NamedSection"))
        self.assertEqual({o["name"] for o in logins["options"]}, login)
        self.assertEqual({o["name"] for o in globals_["options"]}, glob)
        options = {o["name"]: o for o in logins["options"]}
        self.assertTrue(options["password"]["password"])
        self.assertEqual([v[0] for v in options["net_type"]["values"]],
                         ["", "telecom", "unicom", "cmcc"])
        # The router's networks, and a login's network that is not there
        # kept (a Save & Apply writes back what the form holds).
        self.assertEqual(options["interface"]["type"], "ListValue")
        self.assertEqual(options["interface"]["values"],
                         [["lan", None], ["wan", None], ["wan2", None],
                          ["wan3", "wan3 (there is no such network)"]])
        # An address, not a network, for the device.
        self.assertEqual(options["router_ip"]["accepts"]["10.9.88.77"], True)
        self.assertEqual(options["router_ip"]["accepts"]["10.0.0.5/24"], False)
        self.assertEqual(options["router_mac"]["accepts"]["52:7E:19:C0:3B:D6"], True)
        # What the daemon and the init script would refuse, refused here:
        # an enabled login without an account, a value config.txt cannot
        # hold, one of the device's pair alone.
        fill = "Fill in the account and the password"
        cannot = "{} must not hold a line break or begin or end with a blank: config.txt cannot hold it"
        pair = "Give both the IP and the MAC of the device, or neither"
        self.assertEqual(options["user"]["validation"],
                         [fill, True, cannot.format("The account"), True, True, True])
        self.assertEqual(options["password"]["validation"],
                         [True, cannot.format("The password"), True, True, True, True])
        self.assertEqual(options["router_ip"]["validation"], [True, True, True, pair, True, True])
        self.assertEqual(options["router_mac"]["validation"], [True, True, True, pair, True, True])

    def test_the_status_page_says_what_procd_and_each_daemon_say(self):
        pages = run_views(self.states())["status"]
        page = pages["one online, one not started"]
        self.assertIn("Running", page.splitlines())
        self.assertIn(self.STATE_OFFLINE["text"], page.splitlines())
        self.assertIn("[main] ⚠️ 检测到断网", page)
        self.assertIn("Not running", page)
        # What the init script said, in the page's own terms (its log line
        # names uci commands).
        self.assertIn('Not started: the network "wan2" has no IPv4 address yet; the login starts '
                      'by itself once it has one.', page.splitlines())
        self.assertNotIn("uci set", page)
        # Student mode waits for NTP: said, naming the setting.
        self.assertIn('"Trust the clock"', page)
        # procd says it runs nothing: a status file left from before is not
        # taken for the truth.
        stopped = pages["stopped by hand"]
        self.assertIn("Not running", stopped.splitlines())
        self.assertNotIn("Running", stopped.splitlines())
        self.assertNotIn(self.STATE_OFFLINE["text"], stopped)
        self.assertIn('Stopped by hand: it stays stopped until you press "Start".', stopped)
        # A daemon that ended with a fault: the fault and its advice, in
        # the router's terms.
        ended = pages["ended with a fault"]
        self.assertIn("Not running", ended.splitlines())
        self.assertIn("启动失败", ended.splitlines())
        self.assertIn("LuCI“设置”里的“网络”，uci 的 interface", ended)
        missing = pages["a network that is not there"]
        self.assertIn("Network: wan3", missing.splitlines())
        self.assertIn("(there is no such network)", missing.splitlines())
        self.assertIn('Not started: there is no network "wan3"; choose the login\'s network under '
                      'Settings.', missing.splitlines())

    def test_every_text_has_its_chinese(self):
        texts = set()
        for name in os.listdir(VIEWS):
            with open(os.path.join(VIEWS, name)) as f:
                texts |= {m.replace("\\'", "'") for m in re.findall(r"_\('((?:[^'\\]|\\.)*)'\)", f.read())}
        menu = luci_json("usr/share/luci/menu.d/luci-app-tidewell-autologin.json")
        texts |= {v["title"] for v in menu.values()}
        with open(os.path.join(LUCI, "po/zh_Hans/tidewell-autologin.po"), encoding="utf-8") as f:
            pairs = dict(lmo.messages(f.read()))
        self.assertEqual(texts - set(pairs), set())
        self.assertFalse([k for k in texts if not pairs[k]])
        # The catalog as LuCI reads it: the index at the end, sorted keys,
        # each the hash of its message, each value where it points.
        data = lmo.lmo(list(pairs.items()))
        (start,) = struct.unpack(">I", data[-4:])
        entries = [struct.unpack(">IIII", data[i:i + 16]) for i in range(start, len(data) - 4, 16)]
        keys = [e[0] for e in entries]
        self.assertEqual(keys, sorted(keys))
        found = {e[0]: data[e[2]:e[2] + e[3]].decode() for e in entries}
        for text in texts:
            self.assertEqual(found[lmo.sfh(text.encode())], pairs[text])
        # Known values of LuCI's hash, a lone byte past ASCII among them.
        self.assertEqual([lmo.sfh(b) for b in (b"", b"a", b"Status", b"\xe4")],
                         [0, 0x115EA782, 0x663359C9, 0xF00972BF])


def plugin_router(test):
    """A Router with the rpcd plugin, logread reading /tmp/log and an init
    script noting its calls in /tmp/init-calls."""
    r = Router(test)
    os.makedirs(r.path("usr/libexec/rpcd"))
    r.install(os.path.join(LUCI, "root", PLUGIN), PLUGIN)
    # Where OpenWrt's logd puts it (BusyBox's own applet may come first in PATH).
    r.write("sbin/logread", "#!/bin/sh\ncat /tmp/log 2>/dev/null\n", 0o755)
    r.write(f"etc/init.d/{NAME}", "#!/bin/sh\necho \"$*\" >> /tmp/init-calls\n", 0o755)
    return r


def plugin_call(r, method, args=None):
    """The plugin's answer as rpcd runs it: the arguments on its input."""
    out = r.sh(f"echo {shlex.quote(json.dumps(args or {}))} | /{PLUGIN} call {method}")
    return json.loads(out)


class RpcdPluginTest(unittest.TestCase):
    """The rpcd plugin as rpcd runs it (list, then call with the arguments
    on its input), under BusyBox, with logread and the init script stood
    in for."""

    def setUp(self):
        self.r = plugin_router(self)

    def call(self, method, args=None):
        return plugin_call(self.r, method, args)

    def test_it_lists_its_methods(self):
        self.assertEqual(json.loads(self.r.sh(f"/{PLUGIN} list")),
                         {"status": {}, "act": {"action": "string", "section": "string"}})

    def test_status_reads_each_instance_as_its_daemon_wrote_it(self):
        run = RUN_DIR[1:]
        os.makedirs(self.r.path(run, "main"))
        odd = 'say "x" \\ back\ttab'
        self.r.write(f"{run}/main/status", f"version=1\nkind=offline\nanswer={odd}\nbad key=x\n")
        self.r.write(f"{run}/said.wan2", "未启动：接口 wan2 还没有 IPv4 地址")
        self.r.write(f"{run}/hint.wan2", "no_address wan2\n")
        self.r.write(f"{run}/stopped.wan3", "")
        self.r.write(f"{run}/said.main.clock", "学生模式：…")  # the page has its own note
        os.makedirs(self.r.path(run, "a.b"))
        self.r.write(f"{run}/a.b/status", "version=1\n")  # no section's name
        self.r.write("etc/config/network", "config interface 'loopback'\n\toption device 'lo'\n"
                                            "config device\nconfig interface \"wan\"\n"
                                            "config interface 'wan2'\nconfig interface 'x y'\n")
        self.r.write("tmp/running", "main\n")
        got = self.call("status")
        self.assertEqual(got["sections"]["main"],
                         {"running": True, "stopped": False, "said": None, "hint": None, "log": [],
                          "state": {"version": "1", "kind": "offline", "answer": odd}})
        self.assertEqual(got["sections"]["wan2"],
                         {"running": False, "stopped": False, "state": None, "log": [],
                          "said": "未启动：接口 wan2 还没有 IPv4 地址", "hint": "no_address wan2"})
        self.assertEqual(got["sections"]["wan3"]["stopped"], True)
        self.assertEqual(set(got["sections"]), {"main", "wan2", "wan3"})
        self.assertEqual(got["networks"], ["loopback", "wan", "wan2"])
        self.assertFalse(got["clock_set"])
        self.r.write(f"{run}/clock-set", "")
        self.assertTrue(self.call("status")["clock_set"])

    def test_each_card_gets_the_lines_its_own_instance_led(self):
        head = "Sun Jan  3 08:00:01 2027 daemon.info"
        lines = [f"{head} Tidewell_Net_AutoLogin[1]: [main] ⚠️ one",
                 f"{head} Tidewell_Net_AutoLogin[2]: [wan2] 响应内容: [main] ✅ not main's",
                 f"{head} dnsmasq[9]: [main] another program's",
                 f"{head} Tidewell_Net_AutoLogin[1]: [main] 响应内容: \"q\"",
                 f"Sun Jan  3 08:00:02 2027 daemon.notice Tidewell_Net_AutoLogin: [main] 未启动：…",
                 f"{head} Tidewell_Net_AutoLogin[3]: [m.n] a name no section has"]
        lines += [f"{head} Tidewell_Net_AutoLogin[2]: [wan2] line {i}" for i in range(40)]
        self.r.write("tmp/log", "\n".join(lines) + "\n")
        got = self.call("status")["sections"]
        self.assertEqual(got["main"]["log"], [lines[0], lines[3], lines[4]])
        # The last 30, newest last.
        self.assertEqual(got["wan2"]["log"], lines[-30:])
        self.assertEqual(set(got), {"main", "wan2"})

    def test_buttons_reach_the_init_script_checked(self):
        self.assertEqual(self.call("act", {"action": "restart", "section": "wan2"}), {"result": 0})
        self.assertEqual(self.call("act", {"action": "stop"}), {"result": 0})
        for args in ({"action": "reboot"}, {"action": "start; reboot"},
                     {"action": "start", "section": "a b"}, {"action": "start", "section": "$(id)"}):
            self.assertIn("error", self.call("act", args), args)
        self.assertEqual(self.r.read("tmp/init-calls"), "restart wan2\nstop\n")


if __name__ == "__main__":
    if not os.path.exists(BUSYBOX):
        print("skipped: BusyBox is missing (./scripts/setup.sh --tests installs busybox-static)")
        sys.exit(77)
    if os.geteuid() != 0:
        print("skipped: needs root for chroot")
        sys.exit(77)
    unittest.main(verbosity=2)
