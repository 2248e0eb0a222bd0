#!/usr/bin/env python3
"""The watch loop inside the test namespace, against a fake probe host and a
fake portal. The daemon's stdout is a pipe: every line must arrive as it
happens, since the daemon never exits by itself."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness import HERE, NS_IP, TestNamespace, main, require_root

FAKE = os.path.join(HERE, "fake_servers.py")
STARTED = "✅ 守护进程启动："
OUTAGE = "⚠️ 检测到断网，正在重新登录...\n"
QUIET = "🌙 学生模式：当前为禁网时段，暂停重连\n"
PORTAL_OK = ("✅ 已发送登录请求（HTTP状态码: 200）\n"
             '响应内容: dr1003({"result":1,"msg":"认证成功"});\n')
PASSWORD = "Pw d&=%+密"


def expected_query(account, ip, mac):
    return ("/eportal/portal/login?callback=dr1003&jsVersion=4.2.1&lang=zh-cn&login_method=1"
            f"&terminal_type=1&user_account={account}"
            "&user_password=Pw+d%26%3D%25%2B%E5%AF%86&v=5574&wlan_ac_ip=&wlan_ac_name="
            f"&wlan_user_ip={ip}&wlan_user_ipv6=&wlan_user_mac={mac}")


class WatchTest(unittest.TestCase):
    def setUp(self):
        self.ns = TestNamespace()
        self.addCleanup(self.ns.close)
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.daemon = None

    def tearDown(self):
        if self.daemon:
            self.daemon.stop()

    def start_servers(self, portal=True, silent_dns=False):
        if not portal:
            open(os.path.join(self.dir, "no_portal"), "w").close()
        if silent_dns:
            open(os.path.join(self.dir, "silent_dns"), "w").close()
        p = subprocess.Popen(self.ns.command([sys.executable, FAKE, self.dir]),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(p.wait)
        self.addCleanup(p.stdout.close)
        self.addCleanup(p.stdin.close)
        self.assertEqual(p.stdout.readline(), "ready\n")

    def set_probe(self, status):
        with open(os.path.join(self.dir, "probe_status"), "w") as f:
            f.write(str(status))

    def events(self):
        try:
            with open(os.path.join(self.dir, "events")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def start(self, extra=(), prefix=()):
        args = ["-user", "2209150318", "-passwd", PASSWORD, "-nettype", "telecom", *extra]
        env = None
        if prefix:
            env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}
        self.daemon = self.ns.start(args, self.dir, env=env, prefix=prefix)
        self.daemon.wait_for(STARTED, 10)
        self.daemon.wait_for("\n", 1)  # the rest of the daemon-start line

    def after_start(self):
        """Everything printed after the daemon-start line."""
        out = self.daemon.stdout_text()
        start = out.index(STARTED)
        return out[out.index("\n", start) + 1:]

    def probes(self):
        return [e for e in self.events() if e.startswith("probe ") and "connection" not in e]

    def test_outage_logs_in_once_per_turn_and_recovery_goes_quiet(self):
        self.start_servers()
        self.start()
        self.daemon.pump(3.5)
        self.assertEqual(self.after_start(), "")
        probes = self.probes()
        self.assertTrue(3 <= len(probes) <= 5, probes)
        self.assertEqual(set(probes), {"probe connect.rom.miui.com /generate_204"})
        # Kept alive: one connection for all the quiet turns, and no portal request.
        self.assertEqual(self.events().count("probe connection"), 1)
        self.assertFalse([e for e in self.events() if e.startswith("portal")])

        self.set_probe(200)
        self.assertLess(self.daemon.wait_for(OUTAGE, 5), 2.5)
        self.daemon.wait_for(OUTAGE + PORTAL_OK + OUTAGE + PORTAL_OK, 6)
        tail = self.after_start()
        turns = tail.count(OUTAGE)
        self.assertEqual(tail[:len(OUTAGE + PORTAL_OK) * (turns - 1)],
                         (OUTAGE + PORTAL_OK) * (turns - 1))
        logins = [e[len("portal "):] for e in self.events() if e.startswith("portal /")]
        self.assertIn(len(logins), (turns - 1, turns))
        self.assertEqual(set(logins),
                         {expected_query("2209150318%40telecom", NS_IP, "02abcdef1234")})

        self.set_probe(204)
        self.daemon.pump(2.5)
        quiet_from = len(self.daemon.out)
        self.assertTrue(self.after_start().endswith(PORTAL_OK))
        self.daemon.pump(3)
        self.assertEqual(len(self.daemon.out), quiet_from)
        self.assertEqual(self.daemon.stderr_text(), "")

    def test_router_mode_logs_in_with_the_given_address(self):
        self.start_servers()
        self.set_probe(200)
        self.start(["-ip", "10.9.88.77", "-mac", "52:7E:19:C0:3B:D6", "-nettype", "TeleCom"])
        self.daemon.wait_for(OUTAGE + PORTAL_OK, 5)
        logins = [e[len("portal "):] for e in self.events() if e.startswith("portal /")]
        self.assertEqual(logins[0], expected_query("2209150318%40TeleCom", "10.9.88.77",
                                                   "527e19c03bd6"))

    def test_a_refusing_portal_is_reported_and_the_loop_goes_on(self):
        self.start_servers(portal=False)
        self.set_probe(200)
        self.start()
        self.daemon.wait_for(OUTAGE, 5)
        self.daemon.pump(2.5)
        tail = self.after_start()
        failure = (re.escape(OUTAGE) + "❌ 登录请求失败: Failed to connect to 10\\.9\\.1\\.3 port 801 "
                   "after [0-9]+ ms: Couldn't connect to server\n")
        if tail.endswith(OUTAGE):  # caught mid-turn
            tail = tail[:-len(OUTAGE)]
        self.assertRegex(tail, "^(" + failure + "){2,}$")

    def test_a_resolver_that_never_answers_costs_one_second_a_probe(self):
        self.ns.close()
        self.ns = TestNamespace(probe_in_hosts=False)
        self.addCleanup(self.ns.close)
        self.start_servers(silent_dns=True)
        self.start()
        self.daemon.wait_for(OUTAGE + PORTAL_OK, 5)
        start = time.monotonic()
        self.daemon.wait_for((OUTAGE + PORTAL_OK) * 4, 10)
        # Three more turns: each a one-second probe, the login and the sleep.
        self.assertLess(time.monotonic() - start, 3 * 2.5)
        self.assertTrue(any(e.startswith("dns query") for e in self.events()))
        self.assertFalse(self.probes())

    def student(self, when):
        """Runs the daemon in student mode for three seconds from the given
        local time; returns its output after the daemon-start line."""
        if os.path.exists(os.path.join(self.dir, "events")):
            os.remove(os.path.join(self.dir, "events"))
        self.start(["-studentmode"], prefix=(shutil.which("faketime"), "-f", "@" + when))
        try:
            self.daemon.pump(3)
            return self.after_start()
        finally:
            self.daemon.stop()
            self.daemon = None

    def test_student_mode_keeps_still_in_the_quiet_window(self):
        self.start_servers()
        self.set_probe(200)  # any probe would be an outage, and show
        for when in ("2026-12-14 00:00:00", "2026-12-16 03:00:00", "2026-12-18 05:59:00"):
            with self.subTest(when=when):  # Monday, Wednesday, Friday
                self.assertRegex(self.student(when), "^(" + QUIET + "){2,4}$")
                self.assertEqual(self.events(), [])

    def test_student_mode_wakes_at_six(self):
        self.start_servers()
        self.set_probe(200)
        tail = self.student("2026-12-18 05:59:58")  # Friday
        self.assertRegex(tail, "^(" + QUIET + "){1,3}" + re.escape(OUTAGE + PORTAL_OK))
        self.assertNotIn(QUIET, tail[tail.index(OUTAGE):])

    def test_student_mode_probes_outside_the_quiet_window(self):
        self.start_servers()
        self.set_probe(200)
        for when in ("2026-12-12 03:00:00", "2026-12-13 05:00:00", "2026-12-14 06:00:00"):
            with self.subTest(when=when):  # Saturday, Sunday, Monday
                tail = self.student(when)
                self.assertNotIn(QUIET, tail)
                self.assertTrue(tail.startswith(OUTAGE + PORTAL_OK), tail)
                self.assertTrue(self.probes())


if __name__ == "__main__":
    require_root()
    if shutil.which("faketime") is None:
        sys.exit("faketime is missing: run ./scripts/setup.sh --tests")
    main()
