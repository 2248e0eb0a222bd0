#!/usr/bin/env python3
"""The daemon inside a network namespace of its own: address discovery."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import (BANNER, FAKE, GUARD, NS_IP, NS_MAC, TestNamespace, TwoLinks, main,
                     require_root)
from test_watch import OUTAGE, PASSWORD, PORTAL_OK, expected_query

SUMMARY = "用户: 2209150318\n密码: ******\n运营商: {net}\n学生模式: {student}\n"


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

    def run_with(self, config, ends=False):
        """The daemon in config-file mode until it has logged in once, or
        until it ends; its output and status (None while it runs), and what
        reached each network."""
        for i in (1, 2):
            self.peers(i)
            open(os.path.join(self.dirs[i], "events"), "w").close()
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "config.txt"), "w") as f:
                f.write(config)
            d = self.links.start([], tmp)
            try:
                if ends:
                    d.proc.wait(timeout=15)
                else:
                    d.wait_for(PORTAL_OK, 15)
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
        cases = [
            ("missing", "eth9", [], "❌ 找不到 Interface 指定的网卡 'eth9'\n"),
            ("down", "twe2", [("link", "set", "twe2", "down")],
             "❌ Interface 指定的网卡 'twe2' 没有启用或没有连接\n"),
            ("no IPv4 address", "twe2", [("addr", "flush", "dev", "twe2")],
             "❌ Interface 指定的网卡 'twe2' 没有 IPv4 地址\n"),
        ]
        for name, adapter, change, error in cases:
            with self.subTest(name):
                for step in change:
                    self.links.ip(*step)
                try:
                    out, status, first, other = self.run_with(
                        account + f"Interface={adapter}\n", ends=True)
                finally:
                    self.links.ip("link", "set", "twe2", "up")
                    self.links.ip("addr", "replace", "10.9.2.100/24", "dev", "twe2")
                    self.links.ip("route", "replace", "default", "via", "10.9.2.1", "dev",
                                  "twe2", "metric", "200")
                self.assertEqual((out, status), (
                    BANNER + "✅ 配置加载成功！\n" + SUMMARY.format(net="", student="false")
                    + f"网卡: {adapter}\n💻 使用本机模式进行认证\n" + error, 1))
                self.assertEqual((first, other), (set(), set()))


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
