#!/usr/bin/env python3
"""test_windows.py PROGRAM.exe LINUX-PROGRAM: the Windows program under Wine,
inside a test namespace with its own wineserver, held against the Linux
program's bytes and the same fake probe host and portal."""
import calendar
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import BANNER, STARTED, FakeServerCase, NS_IP, TestNamespace, require_root
from test_config import ACCOUNT, DIGEST, FIRST_RUN, HINT
from test_watch import OUTAGE, PASSWORD, PORTAL_OK, QUIET, expected_query
from wine import START_FAILED, WINE, Wine, require_wine

LINUX = os.path.abspath(sys.argv.pop(2)) if len(sys.argv) > 2 else None


def windows_argv0(exe):
    """The program's name as Wine hands it to the program."""
    return "Z:" + os.path.abspath(exe).replace("/", "\\")


def wine_failed_to_start(d):
    """Waits for the program's first output or its end: True when Wine ended
    it before it ran (every run of ours writes something first)."""
    deadline = time.monotonic() + 30
    while not (d.out or d.err) and d.proc.poll() is None and time.monotonic() < deadline:
        d.pump(0.05)
    if d.proc.poll() is not None:
        d.pump(0.2)
    return d.proc.poll() == START_FAILED and not (d.out or d.err)


class WindowsTest(FakeServerCase, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # twe0 late in the list, so that adapters can be put before it.
        cls.ns = TestNamespace(route_index=60)
        try:
            cls.wine = Wine(cls.ns, harness.binary()).__enter__()
        except BaseException:
            cls.ns.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.wine.__exit__(None, None, None)
        cls.ns.close()

    def env(self, **extra):
        return {**self.wine.env, **extra}

    def start(self, args, env=None, prefix=()):
        for attempt in range(3):
            # Kept in self.daemon at once, so that tearDown stops it whatever happens.
            d = self.daemon = self.ns.start(args, self.dir, env=env or self.env(),
                                            prefix=(*prefix, WINE))
            if attempt == 2 or not wine_failed_to_start(d):
                return d
            d.stop()
            self.daemon = None
            print(f"Wine did not start the program (status {START_FAILED}); again",
                  file=sys.stderr)

    def run_windows(self, args):
        d = self.start(args)
        try:
            status = d.proc.wait(timeout=60)
        finally:
            d.stop()
            self.daemon = None
        return d.stdout_text(), d.stderr_text(), status

    # The program's own texts, byte for byte as on Linux.

    def test_texts_match_the_linux_program(self):
        argv0 = windows_argv0(harness.binary())
        for args in (["-help"], ["-h"], ["--bogus=1"], ["-studentmode=maybe"], ["-user", "u"],
                     ["-user", "u", "-passwd", "p", "-nettype", "电信"],
                     ["-user", "u", "-passwd", "p", "-ip", "10.9.88.77"]):
            with self.subTest(args=args):
                with tempfile.TemporaryDirectory() as tmp:
                    linux = subprocess.run([argv0, *args], executable=LINUX, cwd=tmp,
                                           env=harness.CLEAN_ENV, capture_output=True, timeout=20)
                self.assertEqual(self.run_windows(args),
                                 (linux.stdout.decode(), linux.stderr.decode(), linux.returncode))

    def test_config_file_mode_writes_the_same_template(self):
        self.assertEqual(self.run_windows([]), (BANNER + FIRST_RUN + HINT, "", 1))
        with open(os.path.join(self.dir, "config.txt"), "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), DIGEST)
        # An access list of its own, not the folder's: Wine keeps none, but
        # shows one without other users as no permission bits for them.
        self.assertEqual(os.stat(os.path.join(self.dir, "config.txt")).st_mode & 0o007, 0)
        self.assertEqual(self.run_windows([]), (BANNER + ACCOUNT + HINT, "", 1))

    # The watch, against the fake probe host and portal.

    def start_daemon(self, extra=(), env=None, prefix=()):
        d = self.start(["-user", "2209150318", "-passwd", PASSWORD, "-nettype", "telecom",
                        *extra], env=env, prefix=prefix)
        d.wait_for(STARTED, 30)
        d.wait_for("\n", 1)
        return d

    def test_a_quiet_minute_on_one_connection(self):
        self.start_servers()
        d = self.start_daemon()
        self.assertTrue(d.stdout_text().endswith(
            "💻 使用本机模式进行认证\n"
            f"✅ 守护进程启动：认证IP={NS_IP} | 认证MAC=02:ab:cd:ef:12:34\n"), d.stdout_text())
        d.pump(60)
        self.assertEqual(self.after_start(), "")
        self.assertEqual(d.stderr_text(), "")
        self.assertTrue(55 <= len(self.probes()) <= 62, len(self.probes()))
        self.assertEqual(self.events().count("probe connection"), 1)

    def test_the_mac_is_the_one_of_the_adapter_that_holds_the_ip(self):
        # A host-only adapter listed before the routed one, up and with an
        # IPv4 address: the pair is still the routed adapter's.
        self.ns.add_interface("twe2", 10, "0a:00:27:00:00:01")
        self.addCleanup(self.ns.ip, "link", "del", "twe2")
        self.ns.ip("addr", "add", "192.168.56.1/24", "dev", "twe2")
        self.start_servers()
        d = self.start_daemon()
        self.assertTrue(d.stdout_text().endswith(
            f"✅ 守护进程启动：认证IP={NS_IP} | 认证MAC=02:ab:cd:ef:12:34\n"), d.stdout_text())
        d.stop()
        # Interface= names it (Wine names adapters as Linux does; any case):
        # its own pair, though the requests still follow the routes.
        with open(os.path.join(self.dir, "config.txt"), "w") as f:
            f.write(f"User=2209150318\nPassword={PASSWORD}\nInterface=TWE2\n")
        d = self.start([])
        d.wait_for(STARTED, 30)
        d.wait_for("\n", 1)
        self.assertTrue(d.stdout_text().endswith(
            "网卡: TWE2\n💻 使用本机模式进行认证\n"
            "✅ 守护进程启动：认证IP=192.168.56.1 | 认证MAC=0a:00:27:00:00:01\n"), d.stdout_text())

    def test_an_outage_logs_in_with_the_exact_query(self):
        self.start_servers()
        self.set("probe_status", 200)
        d = self.start_daemon()
        d.wait_count(PORTAL_OK, 2, 10)
        self.assertTrue(self.after_start().startswith(OUTAGE + PORTAL_OK + OUTAGE + PORTAL_OK))
        logins = [e[len("portal "):] for e in self.events() if e.startswith("portal /")]
        self.assertEqual(set(logins),
                         {expected_query("2209150318%40telecom", NS_IP, "02abcdef1234")})
        heads = set(e for e in self.events() if "-head " in e)
        self.assertEqual(heads, {"probe-head User-Agent=None Accept-Encoding=None",
                                 f"portal-head User-Agent='Tidewell_Net_AutoLogin/{harness.VERSION}' "
                                 "Accept-Encoding='gzip'"})

    def test_a_hanging_probe_costs_one_second(self):
        self.start_servers()
        self.set("probe_silent")
        d = self.start_daemon()
        d.wait_count(PORTAL_OK, 1, 10)
        start = time.monotonic()
        d.wait_count(PORTAL_OK, 4, 15)
        # Three turns: a one-second probe, the login, the one-second sleep.
        took = time.monotonic() - start
        self.assertTrue(3 * 1.9 < took < 3 * 2.6, took)

    def test_a_hanging_portal_is_bounded(self):
        self.start_servers()
        self.set("probe_status", 200)
        self.set("portal_silent")
        d = self.start_daemon()
        d.wait_for(OUTAGE, 5)
        start = time.monotonic()
        d.wait_for("❌ 登录请求失败: ", 40)
        self.assertTrue(29 < time.monotonic() - start < 33)
        d.wait_for(OUTAGE + "❌ 登录请求失败: ", 5)
        self.assertRegex(self.after_start(), "^" + re.escape(OUTAGE) + "❌ 登录请求失败: [^\n]+\n")

    def test_the_quiet_window_follows_the_time_zone(self):
        # Monday 20:00 UTC: Tuesday 04:00 in UTC+8, a quiet hour there.
        self.start_servers()
        self.set("probe_status", 200)
        # faketime reads an absolute date in the process's own time zone; an
        # offset from now names the same instant in any zone.
        cases = [("UTC+8", "XXX-8", True), ("UTC", "UTC", False)]
        for name, tz, quiet in cases:
            with self.subTest(name):
                offset = calendar.timegm((2026, 12, 14, 20, 0, 0)) - int(time.time())
                faketime = (shutil.which("faketime"), "-f", f"{offset:+d}s")
                self.forget_events()
                env = self.env(TZ=tz, FAKETIME_DONT_FAKE_MONOTONIC="1")
                d = self.start_daemon(["-studentmode"], env=env, prefix=faketime)
                try:
                    d.pump(3)
                    tail = self.after_start()
                finally:
                    d.stop()
                    self.daemon = None
                if quiet:
                    self.assertRegex(tail, "^(" + QUIET + "){2,4}$")
                    self.assertEqual(self.events(), [])
                else:
                    self.assertTrue(tail.startswith(OUTAGE + PORTAL_OK), tail)


if __name__ == "__main__":
    require_root()
    require_wine()
    if LINUX is None:
        sys.exit("usage: test_windows.py PROGRAM.exe LINUX-PROGRAM")
    harness.main()
