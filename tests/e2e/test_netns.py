#!/usr/bin/env python3
"""The daemon inside a network namespace of its own: address discovery."""
import subprocess
import sys
import tempfile
import unittest

from harness import BANNER, GUARD, NS_IP, NS_MAC, TestNamespace, main, require_root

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

    def test_the_mac_comes_from_the_first_usable_interface_by_index(self):
        # The route's interface twe0 has index 60; the others come before it.
        a, b = "02:00:00:00:00:0a", "02:00:00:00:00:0b"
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
            with self.subTest(name), TestNamespace(route_index=60) as ns:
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
