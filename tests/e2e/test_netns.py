#!/usr/bin/env python3
"""The daemon inside a network namespace of its own: address discovery."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import (BANNER, FAKE, GUARD, NS_IP, NS_MAC, FakeServerCase, TestNamespace,
                     TwoLinks, main, require_root)
from test_watch import OUTAGE, PASSWORD, PORTAL_OK, expected_query

SUMMARY = "用户: 2209150318\n密码: ******\n运营商: {net}\n学生模式: {student}\n"
# tests/linux/refuse_bind.cc, built beside the program: a kernel that
# refuses SO_BINDTODEVICE.
REFUSE_BIND = os.environ.get("TIDEWELL_REFUSE_BIND_LIBRARY", "")
RESOLVER = "10.9.9.53"  # a campus network's resolver, in both of TwoLinks' networks


def start_lines(net="", student="false", router=""):
    return (BANNER + "✅ 命令行参数加载成功！\n" + SUMMARY.format(net=net, student=student)
            + router)


class AddressTest(unittest.TestCase):
    def started(self, ns, args, want, seconds=10):
        """Starts the daemon, waits for the daemon-start line and checks all output so far."""
        with tempfile.TemporaryDirectory() as tmp:
            d = ns.start(args, tmp)
            try:
                d.wait_for("✅ 守护进程启动", seconds)
                d.pump(0.3)
            finally:
                d.stop()
        self.assertEqual(d.stderr_text(), "")
        self.assertTrue(d.stdout_text().startswith(want), d.stdout_text())
        return d

    def test_router_mode_returns_the_settings_as_they_stand(self):
        with TestNamespace() as ns:
            self.started(ns, ["-user", "2209150318", "-passwd", "Secret-1", "-ip", "10.9.88.77",
                              "-mac", "52:7E:19:C0:3B:D6", "-nettype", "TeleCom"],
                         start_lines("TeleCom", router="路由器模式: IP=10.9.88.77, MAC=52:7E:19:C0:3B:D6\n")
                         + "🌐 使用路由器模式进行认证\n"
                         "✅ 守护进程启动：认证IP=10.9.88.77 | 认证MAC=52:7E:19:C0:3B:D6\n")

    def test_local_mode_finds_the_namespace_address(self):
        with TestNamespace() as ns:
            self.started(ns, ["-user", "2209150318", "-passwd", "Secret-1", "-studentmode=false",
                              "extra", "-ip", "1.2.3.4", "-mac", "x"],
                         start_lines() + "💻 使用本机模式进行认证\n"
                         f"✅ 守护进程启动：认证IP={NS_IP} | 认证MAC={NS_MAC.lower()}\n")

    def test_the_mac_is_the_one_of_the_interface_that_holds_the_ip(self):
        # A host-only or bridge adapter (index 10) listed before the routed
        # twe0 (index 60), up and with an IPv4 address: the IP is twe0's, and
        # so is the MAC (before, the pair named no device: twe0's IP with
        # the other adapter's MAC).
        with TestNamespace(route_index=60) as ns:
            ns.add_interface("twe2", 10, "0a:00:27:00:00:01")
            ns.ip("addr", "add", "192.168.56.1/24", "dev", "twe2")
            self.started(ns, ["-user", "2209150318", "-passwd", "Secret-1"],
                         start_lines() + "💻 使用本机模式进行认证\n"
                         f"✅ 守护进程启动：认证IP={NS_IP} | 认证MAC={NS_MAC.lower()}\n")

    def test_of_two_that_hold_the_ip_the_mac_is_the_one_the_route_leaves_by(self):
        # twe2 (index 10) is listed first and holds the same address; the
        # default route leaves by twe0 (index 60).
        with TestNamespace(route_index=60) as ns:
            ns.add_interface("twe2", 10, "0a:00:27:00:00:01")
            ns.ip("addr", "add", NS_IP + "/24", "dev", "twe2")
            self.started(ns, ["-user", "2209150318", "-passwd", "Secret-1"],
                         start_lines() + "💻 使用本机模式进行认证\n"
                         f"✅ 守护进程启动：认证IP={NS_IP} | 认证MAC={NS_MAC.lower()}\n")

    def test_where_none_holds_the_ip_the_mac_is_the_first_usable_ones(self):
        # The route's address sits on a device without a hardware address
        # (as on a tunnel); the interfaces with MACs come by index.
        a, b = "02:00:00:00:00:0a", "02:00:00:00:00:0b"

        def routed_without_mac(ns):
            ns.ip("addr", "add", "10.9.1.100/24", "dev", "lo")
            ns.ip("route", "add", "default", "dev", "lo", "src", NS_IP)
            ns.add_interface("twe0", 60, NS_MAC)
            ns.ip("addr", "add", "10.9.9.9/24", "dev", "twe0")

        cases = [
            ("index order, not name order",
             lambda ns: (ns.add_interface("twe9", 10, a), ns.add_interface("twe2", 20, b),
                         ns.ip("addr", "add", "10.7.7.9/24", "dev", "twe9"),
                         ns.ip("addr", "add", "10.7.8.2/24", "dev", "twe2")), a),
            ("up without carrier counts",
             lambda ns: (ns.add_interface("twe2", 10, a, carrier=False),
                         ns.ip("addr", "add", "10.7.7.2/24", "dev", "twe2")), a),
            ("down is passed over",
             lambda ns: (ns.add_interface("twe2", 10, a, up=False),
                         ns.ip("addr", "add", "10.7.7.2/24", "dev", "twe2")), NS_MAC.lower()),
            ("an address with a label of its own",
             lambda ns: (ns.add_interface("twe2", 10, a),
                         ns.ip("addr", "add", "10.7.7.2/24", "dev", "twe2", "label", "twe2x")),
             a),
            ("an IPv4-mapped address",
             lambda ns: (ns.add_interface("twe2", 10, a),
                         ns.ip("-6", "addr", "add", "::ffff:10.7.7.2/128", "dev", "twe2")), a),
            ("only IPv6 is passed over",
             lambda ns: (ns.add_interface("twe2", 10, a),
                         ns.ip("-6", "addr", "add", "fd00::2/64", "dev", "twe2")), NS_MAC.lower()),
        ]
        for name, setup, mac in cases:
            with self.subTest(name), TestNamespace(route=False) as ns:
                routed_without_mac(ns)
                setup(ns)
                # The IP is the route's, whichever interface the MAC is from.
                self.started(ns, ["-user", "2209150318", "-passwd", "Secret-1"],
                             start_lines() + "💻 使用本机模式进行认证\n"
                             f"✅ 守护进程启动：认证IP={NS_IP} | 认证MAC={mac}\n")

    def test_the_password_is_hidden_from_other_users(self):
        with TestNamespace() as ns, tempfile.TemporaryDirectory() as tmp:
            for args in (["-passwd", "Secret-1"], ["--passwd=Secret-1"]):
                with self.subTest(args=args):
                    d = ns.start(["-user", "2209150318", *args], tmp)
                    try:
                        d.wait_for("✅ 守护进程启动", 10)
                        with open(f"/proc/{d.pid()}/cmdline", "rb") as f:
                            cmdline = f.read()
                    finally:
                        d.stop()
                    self.assertNotIn(b"Secret", cmdline)
                    self.assertIn(b"passwd", cmdline)
                    self.assertIn(b"2209150318", cmdline)

    def test_no_route_fails_with_the_ip_error(self):
        with TestNamespace(route=False) as ns:
            out, err, status = ns.run(["-user", "2209150318", "-passwd", "Secret-1"])
        self.assertEqual((out, err, status),
                         (start_lines() + "💻 使用本机模式进行认证\n"
                          "❌ 获取本机IP失败: connect udp 223.5.5.5:80: Network is unreachable\n",
                          "", 1))

    def test_no_hardware_address_fails_with_the_mac_error(self):
        # A route but only loopback: the IP is found, no interface qualifies.
        with TestNamespace(route=False) as ns:
            ns.ip("addr", "add", "10.9.1.100/24", "dev", "lo")
            ns.ip("route", "add", "default", "dev", "lo", "src", NS_IP)
            out, err, status = ns.run(["-user", "2209150318", "-passwd", "Secret-1"])
        self.assertEqual((out, err, status),
                         (start_lines() + "💻 使用本机模式进行认证\n"
                          "❌ 获取本机MAC失败: no active network interface with MAC found\n",
                          "", 1))


class InterfaceTest(unittest.TestCase):
    """Interface= in config.txt: two links, each to a campus network of its
    own (harness.TwoLinks); the routes prefer the first."""

    @classmethod
    def setUpClass(cls):
        cls.links = TwoLinks()
        cls.dirs, cls.servers = {}, []
        try:
            for i in (1, 2):
                cls.dirs[i] = tempfile.mkdtemp()
                # A resolver at the same address in each network (the
                # first network's on its link, the second's behind its gateway).
                subprocess.run(cls.links.network(i, ["ip", "addr", "add", RESOLVER + "/32", "dev",
                                                     "twn1" if i == 1 else "lo"]), check=True)
                with open(os.path.join(cls.dirs[i], "dns_addresses"), "w") as f:
                    f.write(RESOLVER)
                p = subprocess.Popen(cls.links.network(i, [sys.executable, FAKE, cls.dirs[i]]),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                cls.servers.append(p)
                assert p.stdout.readline() == "ready\n"
                # An outage on both, so that each turn also logs in.
                with open(os.path.join(cls.dirs[i], "probe_status"), "w") as f:
                    f.write("200")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for p in cls.servers:
            p.stdin.close()
            p.wait()
            p.stdout.close()
        for d in cls.dirs.values():
            shutil.rmtree(d, True)
        cls.links.close()

    def peers(self, i):
        """What reached network i since the last call: "probe 10.9.2.100"."""
        path = os.path.join(self.dirs[i], "peers")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            lines = f.read().splitlines()
        os.remove(path)
        return lines

    def run_with(self, config, ends=False, env=None, until=PORTAL_OK, settle=0):
        """The daemon in config-file mode until it has printed `until` (and
        `settle` seconds more), or until it ends; its output and status
        (None while it runs), and what reached each network."""
        for i in (1, 2):
            self.peers(i)
            open(os.path.join(self.dirs[i], "events"), "w").close()
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "config.txt"), "w") as f:
                f.write(config)
            d = self.links.start([], tmp, env=env)
            try:
                if ends:
                    d.proc.wait(timeout=15)
                else:
                    d.wait_for(until, 15)
                    d.pump(settle)
                status = d.proc.poll()
            finally:
                d.stop()
        return d.stdout_text(), status, set(self.peers(1)), set(self.peers(2))

    def logins(self, i):
        with open(os.path.join(self.dirs[i], "events")) as f:
            return [e[len("portal "):] for e in f.read().splitlines() if e.startswith("portal /")]

    def test_the_probe_and_the_login_leave_through_the_chosen_adapter(self):
        account = f"User=2209150318\nPassword={PASSWORD}\n"
        second = "✅ 守护进程启动：认证IP=10.9.2.100 | 认证MAC=02:00:00:00:02:64\n"
        cases = [
            # Without it, the routes decide: the first link.
            ("no adapter chosen", "", "", 1, "💻 使用本机模式进行认证\n"
             "✅ 守护进程启动：认证IP=10.9.1.100 | 认证MAC=02:00:00:00:01:64\n",
             ("10.9.1.100", "020000000164")),
            ("by name", "Interface=twe2\n", "网卡: twe2\n", 2,
             "💻 使用本机模式进行认证\n" + second, ("10.9.2.100", "020000000264")),
            ("by MAC", "Interface=02-00-00-00-02-64\n", "网卡: 02-00-00-00-02-64\n", 2,
             "💻 使用本机模式进行认证\n" + second, ("10.9.2.100", "020000000264")),
            ("router mode: the settings' pair, the adapter's link",
             "Router_IP=10.9.88.77\nRouter_MAC=52:7E:19:C0:3B:D6\nInterface=twe2\n",
             "路由器模式: IP=10.9.88.77, MAC=52:7E:19:C0:3B:D6\n网卡: twe2\n", 2,
             "🌐 使用路由器模式进行认证\n"
             "✅ 守护进程启动：认证IP=10.9.88.77 | 认证MAC=52:7E:19:C0:3B:D6\n",
             ("10.9.88.77", "527e19c03bd6")),
        ]
        for name, extra, summary_tail, via, tail, (ip, mac) in cases:
            with self.subTest(name):
                out, status, first, other = self.run_with(account + extra)
                self.assertEqual(status, None, out)
                summary = (BANNER + "✅ 配置加载成功！\n"
                           + SUMMARY.format(net="", student="false") + summary_tail)
                self.assertTrue(out.startswith(summary + tail + OUTAGE + PORTAL_OK), out)
                src = f"10.9.{via}.100"
                reached, missed = (first, other) if via == 1 else (other, first)
                self.assertEqual(reached, {f"probe {src}", f"portal {src}"})
                self.assertEqual(missed, set())
                self.assertEqual(set(self.logins(via)),
                                 {expected_query("2209150318", ip, mac)})

    def test_an_adapter_that_cannot_be_used_ends_start_up(self):
        account = "User=2209150318\nPassword=Secret-1\n"
        refused = {**harness.CLEAN_ENV, "LD_PRELOAD": REFUSE_BIND, "TIDEWELL_REFUSE_BIND": "all"}
        cases = [
            ("missing", "eth9", [], None, "❌ 找不到 Interface 指定的网卡 'eth9'\n"),
            ("down", "twe2", [("link", "set", "twe2", "down")], None,
             "❌ Interface 指定的网卡 'twe2' 没有启用或没有连接\n"),
            # The cable out: its peer down.
            ("no carrier", "twe2", [self.links.network(2, ["ip", "link", "set", "twn2", "down"])],
             None, "❌ Interface 指定的网卡 'twe2' 没有启用或没有连接\n"),
            ("no IPv4 address", "twe2", [("addr", "flush", "dev", "twe2")], None,
             "❌ Interface 指定的网卡 'twe2' 没有 IPv4 地址\n"),
            ("the loopback", "lo", [], None,
             "❌ Interface 指定的网卡 'lo' 是回环网卡（只通本机），不能用来登录\n"),
            # A kernel before 5.7 refuses an unprivileged process the binding.
            ("a binding the kernel refuses", "twe2", [], refused,
             "❌ 无法让请求从网卡 'twe2' 发出（SO_BINDTODEVICE twe2: Operation not permitted）："
             "需要 Linux 5.7 或更新的内核，或者 CAP_NET_RAW 权限\n"),
        ]
        for name, adapter, change, env, error in cases:
            with self.subTest(name):
                if env and not REFUSE_BIND:
                    self.skipTest("no TIDEWELL_REFUSE_BIND_LIBRARY to preload")
                for step in change:
                    if step[0] == "ip":
                        subprocess.run(step, check=True)
                    else:
                        self.links.ip(*step)
                try:
                    out, status, first, other = self.run_with(
                        account + f"Interface={adapter}\n", ends=True, env=env)
                finally:
                    subprocess.run(self.links.network(2, ["ip", "link", "set", "twn2", "up"]),
                                   check=True)
                    self.links.ip("link", "set", "twe2", "up")
                    self.links.ip("addr", "replace", "10.9.2.100/24", "dev", "twe2")
                    self.links.ip("route", "replace", "default", "via", "10.9.2.1", "dev",
                                  "twe2", "metric", "200")
                self.assertEqual((out, status), (
                    BANNER + "✅ 配置加载成功！\n" + SUMMARY.format(net="", student="false")
                    + f"网卡: {adapter}\n💻 使用本机模式进行认证\n" + error, 1))
                self.assertEqual((first, other), (set(), set()))

    def test_names_are_looked_up_over_the_chosen_adapter(self):
        # The first network's resolver is dead, the second's answers, and
        # the probe host is known only to them: the instance for the second
        # link must not depend on the first's.
        etc = self.links.etc
        saved = {}
        for name, text in (("hosts", "127.0.0.1 localhost\n"),
                           ("resolv.conf", f"nameserver {RESOLVER}\n")):
            path = os.path.join(etc, name)
            saved[path] = open(path).read() if os.path.exists(path) else None
            with open(path, "w") as f:
                f.write(text)
        open(os.path.join(self.dirs[1], "silent_dns"), "w").close()
        try:
            for i in (1, 2):
                with open(os.path.join(self.dirs[i], "probe_status"), "w") as f:
                    f.write("204")
            account = "User=2209150318\nPassword=Secret-1\n"
            cases = [
                # By the main routes (the first network): the dead resolver
                # makes every probe fail.
                ("the main routes", "", True, 1),
                ("the second link", "Interface=twe2\n", False, 2),
            ]
            for name, extra, outage, via in cases:
                with self.subTest(name):
                    out, status, first, other = self.run_with(
                        account + extra, until="✅ 守护进程启动", settle=3.5)
                    self.assertIsNone(status, out)
                    self.assertEqual(OUTAGE in out, outage, out)
                    with open(os.path.join(self.dirs[via], "events")) as f:
                        events = f.read().splitlines()
                    self.assertTrue(any(e.startswith("dns query") for e in events), events)
                    if not outage:
                        self.assertTrue(any(e.startswith("probe ") and "connection" not in e
                                            for e in events), events)
                        self.assertEqual(first, set())
        finally:
            os.remove(os.path.join(self.dirs[1], "silent_dns"))
            for i in (1, 2):
                with open(os.path.join(self.dirs[i], "probe_status"), "w") as f:
                    f.write("200")
            for path, text in saved.items():
                if text is None:
                    os.remove(path)
                else:
                    with open(path, "w") as f:
                        f.write(text)

    def test_a_link_that_comes_back_under_another_name_is_used_again(self):
        # A USB adapter pulled out and put back: named by its MAC, found
        # again under its new name, its new link used within a turn or two.
        mac = TwoLinks.MACS[2]
        env = {**harness.CLEAN_ENV, "TIDEWELL_FOLLOW_NETWORK": "1"}
        for i in (1, 2):
            self.peers(i)
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "config.txt"), "w") as f:
                f.write(f"User=2209150318\nPassword=Secret-1\nInterface={mac}\n")
            d = self.links.start([], tmp, env=env)
            try:
                d.wait_for(PORTAL_OK, 15)
                self.links.ip("link", "del", "twe2")
                d.wait_for(f"⚠️ 网络有变化：找不到 Interface 指定的网卡 '{mac}'\n", 10)
                self.links.link(2, "twe9")
                d.wait_for(f"🔄 网络有变化，改用 认证IP=10.9.2.100 | 认证MAC={mac} | 网卡=twe9\n", 10)
                logins = len(self.logins(2))
                seen = d.stdout_text().count(PORTAL_OK)
                d.wait_count(PORTAL_OK, seen + 2, 10)
                self.assertGreaterEqual(len(self.logins(2)), logins + 2)
            finally:
                d.stop()
                if "twe9" in self.links.ip("link", "show").stdout:
                    self.links.ip("link", "del", "twe9")
                self.links.link(2, "twe2")
        # Nothing ever went out by the other link.
        self.assertEqual(set(self.peers(1)), set())
        self.assertTrue(set(self.peers(2)) <= {"probe 10.9.2.100", "portal 10.9.2.100"})

    def status(self, path):
        try:
            with open(path, encoding="utf-8") as f:
                return dict(line.split("=", 1) for line in f.read().splitlines())
        except FileNotFoundError:
            return {}

    def wait_status(self, d, path, test, seconds=10):
        deadline = time.monotonic() + seconds
        while not test(self.status(path)):
            self.assertLess(time.monotonic(), deadline, (self.status(path), d.stdout_text()))
            d.pump(0.1)
        return self.status(path)

    def restore_twe2(self):
        self.links.ip("link", "set", "twe2", "up")
        self.links.ip("route", "replace", "default", "via", "10.9.2.1", "dev", "twe2",
                      "metric", "200")

    def test_a_login_in_flight_lets_go_of_a_link_that_went(self):
        # The second network's portal holds its answer; the link goes down
        # meanwhile and comes back 5 s later.
        silent = os.path.join(self.dirs[2], "portal_silent")
        open(silent, "w").close()
        self.addCleanup(lambda: os.path.exists(silent) and os.remove(silent))
        open(os.path.join(self.dirs[2], "events"), "w").close()
        with tempfile.TemporaryDirectory() as tmp:
            status = os.path.join(tmp, "status")
            env = {**harness.CLEAN_ENV, "TIDEWELL_FOLLOW_NETWORK": "1",
                   "TIDEWELL_STATUS_FILE": status}
            with open(os.path.join(tmp, "config.txt"), "w") as f:
                f.write("User=2209150318\nPassword=Secret-1\nInterface=twe2\n")
            d = self.links.start([], tmp, env=env)
            try:
                d.wait_for(OUTAGE, 15)
                deadline = time.monotonic() + 10
                while not self.logins(2):
                    self.assertLess(time.monotonic(), deadline, d.stdout_text())
                    d.pump(0.1)
                d.pump(0.5)
                went = time.monotonic()
                self.links.ip("link", "set", "twe2", "down")
                d.wait_for("❌ 登录请求失败: 网络有变化：这次请求经过的网卡已经不在或换了地址，"
                           "不再等它的回答\n", 10)
                print(f"the login let go {time.monotonic() - went:.1f} s after its link went")
                self.assertLess(time.monotonic() - went, 4)
                # While it is gone: the adapter named, no login counted, none sent.
                paused = self.wait_status(d, status, lambda v: v.get("kind") == "paused")
                self.assertEqual(paused["message"], "Interface 指定的网卡 'twe2' 没有启用或没有连接")
                self.assertEqual((paused["cause"], paused["logins"]), ("adapter_down", "0"))
                self.assertTrue(paused["text"].startswith("等待网络（"), paused["text"])
                os.remove(silent)
                sent = len(self.logins(2))
                d.pump(5)
                self.assertEqual(len(self.logins(2)), sent)
                back = time.monotonic()
                self.restore_twe2()
                deadline = back + 10
                while len(self.logins(2)) == sent:
                    self.assertLess(time.monotonic(), deadline, d.stdout_text())
                    d.pump(0.1)
                print(f"the next login went {time.monotonic() - back:.1f} s after the link came back")
                self.assertLess(time.monotonic() - back, 5)
                self.assertIn("🔄 网络已恢复：认证IP=10.9.2.100", d.stdout_text())
                d.wait_for(PORTAL_OK, 10)
                self.wait_status(d, status, lambda v: v.get("logins") == "1")
            finally:
                d.stop()
                self.restore_twe2()

    def test_a_service_says_once_what_no_waiting_mends_and_takes_new_settings(self):
        if not REFUSE_BIND:
            self.skipTest("no TIDEWELL_REFUSE_BIND_LIBRARY to preload")
        with tempfile.TemporaryDirectory() as tmp:
            status = os.path.join(tmp, "status")
            env = {**harness.CLEAN_ENV, "LD_PRELOAD": REFUSE_BIND, "TIDEWELL_REFUSE_BIND": "all",
                   "TIDEWELL_WAIT": "1", "TIDEWELL_STATUS_FILE": status}
            config = os.path.join(tmp, "config.txt")
            with open(config, "w") as f:
                f.write("User=2209150318\nPassword=Secret-1\nInterface=twe2\n")
            d = self.links.start([], tmp, env=env)
            try:
                d.wait_for("💡 等待解决不了：请升级内核，或者给服务 CAP_NET_RAW 权限，然后重新启动服务；"
                           "也可以去掉 config.txt 里的 Interface=，改好后会自动重新开始。\n", 15)
                fault = self.wait_status(d, status, lambda v: v.get("kind") == "fault")
                self.assertEqual(fault["cause"], "bind_refused")
                self.assertTrue(fault["text"].startswith("启动失败：无法让请求从网卡 'twe2' 发出"),
                                fault["text"])
                # Said once; nothing tried again.
                d.pump(5)
                self.assertEqual(d.stdout_text().count("❌ 无法让请求从网卡"), 1)
                self.assertNotIn("⏳", d.stdout_text())
                self.assertEqual(d.proc.poll(), None)
                # New settings start it without a restart.
                with open(config, "w") as f:
                    f.write("User=2209150318\nPassword=Secret-1\n")
                d.wait_for("🔄 config.txt 有变化，按新的设置重新开始\n✅ 配置加载成功！\n", 10)
                d.wait_for("✅ 守护进程启动：认证IP=10.9.1.100", 10)
            finally:
                d.stop()

    def test_a_binding_refused_later_sends_nothing_through_the_main_route(self):
        if not REFUSE_BIND:
            self.skipTest("no TIDEWELL_REFUSE_BIND_LIBRARY to preload")
        # Start-up's check passes; the requests' sockets are refused.
        env = {**harness.CLEAN_ENV, "LD_PRELOAD": REFUSE_BIND, "TIDEWELL_REFUSE_BIND": "stream"}
        failed = "❌ 登录请求失败: SO_BINDTODEVICE twe2: Operation not permitted\n"
        out, status, first, other = self.run_with(
            "User=2209150318\nPassword=Secret-1\nInterface=twe2\n", env=env,
            until=OUTAGE + failed + OUTAGE + failed)
        self.assertIsNone(status, out)
        self.assertEqual((first, other), (set(), set()))


class FollowTest(FakeServerCase, unittest.TestCase):
    """A service (TIDEWELL_FOLLOW_NETWORK=1) works the IP and MAC out again
    when the network changes; a run from a console keeps its pair."""

    SERVICE_ENV = {**harness.CLEAN_ENV, "TIDEWELL_FOLLOW_NETWORK": "1"}
    OTHER_MAC = "02:00:00:00:00:77"

    def setUp(self):
        super().setUp()
        self.ns = TestNamespace(route_index=60)
        self.addCleanup(self.ns.close)
        self.ns.add_interface("twe2", 70, self.OTHER_MAC)
        self.start_servers()
        self.set_probe(200)  # an outage: every turn logs in

    def logins_with(self, ip, mac, seconds=10):
        """Waits until a login carries this pair; returns the daemon's output."""
        want = expected_query("2209150318", ip, mac.replace(":", ""))
        deadline = time.monotonic() + seconds
        while f"portal {want}" not in self.events():
            self.assertLess(time.monotonic(), deadline,
                            f"no login with {ip} {mac}: {self.daemon.stdout_text()}")
            self.daemon.pump(0.2)
        return self.daemon.stdout_text()

    def start(self, env):
        self.daemon = self.ns.start(["-user", "2209150318", "-passwd", PASSWORD], self.dir, env=env)
        self.logins_with(NS_IP, NS_MAC.lower())

    def move_to_twe2(self):
        self.ns.ip("addr", "del", NS_IP + "/24", "dev", "twe0")
        self.ns.ip("addr", "add", NS_IP + "/24", "dev", "twe2")
        self.ns.ip("route", "replace", "default", "dev", "twe2", "src", NS_IP)

    def test_a_moved_or_changed_address_is_logged_in_anew(self):
        self.start(self.SERVICE_ENV)
        self.move_to_twe2()
        out = self.logins_with(NS_IP, self.OTHER_MAC)
        self.assertIn(f"🔄 网络有变化，改用 认证IP={NS_IP} | 认证MAC={self.OTHER_MAC}\n", out)
        # A new lease on the same adapter: the old address goes (and the
        # routes with it) before the new one comes.
        self.ns.ip("addr", "del", NS_IP + "/24", "dev", "twe2")
        self.ns.ip("addr", "add", "10.9.1.101/24", "dev", "twe2")
        self.ns.ip("route", "replace", "default", "dev", "twe2", "src", "10.9.1.101")
        out = self.logins_with("10.9.1.101", self.OTHER_MAC)
        self.assertIn(f"🔄 网络有变化，改用 认证IP=10.9.1.101 | 认证MAC={self.OTHER_MAC}\n", out)
        self.assertEqual(out.count("✅ 守护进程启动"), 1)

    def test_a_run_from_a_console_keeps_its_pair(self):
        self.start(harness.CLEAN_ENV)
        self.move_to_twe2()
        self.forget_events()
        self.daemon.pump(4)
        logins = {e for e in self.events() if e.startswith("portal /")}
        self.assertEqual(logins, {"portal " + expected_query("2209150318", NS_IP,
                                                             NS_MAC.lower().replace(":", ""))})
        self.assertNotIn("🔄", self.daemon.stdout_text())


class GuardTest(unittest.TestCase):
    def test_guard_refuses_to_run_outside_the_namespace(self):
        with TestNamespace(route=False) as ns:
            outside = subprocess.run([sys.executable, GUARD, ns.name, "--", "/bin/echo", "ran"],
                                     capture_output=True, text=True)
            inside = subprocess.run(ns.command([sys.executable, GUARD, ns.name, "--",
                                                "/bin/echo", "ran"]),
                                    capture_output=True, text=True)
        self.assertNotEqual(outside.returncode, 0)
        self.assertEqual(outside.stdout, "")
        self.assertIn("refusing", outside.stderr)
        self.assertEqual((inside.returncode, inside.stdout), (0, "ran\n"))


if __name__ == "__main__":
    require_root()
    main()
