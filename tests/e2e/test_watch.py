#!/usr/bin/env python3
"""The watch loop inside the test namespace, against a fake probe host and a
fake portal. The daemon's stdout is a pipe: every line must arrive as it
happens, since the daemon never exits by itself."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from harness import (CLEAN_ENV, FAKE, STARTED, VERSION, FakeServerCase, NS_IP, TestNamespace,
                     main, require_root)

OUTAGE = "⚠️ 检测到断网，正在重新登录...\n"
QUIET = "🌙 学生模式：当前为禁网时段，暂停重连\n"
PORTAL_OK = ("✅ 已发送登录请求（HTTP状态码: 200）\n"
             '响应内容: dr1003({"result":1,"msg":"认证成功"});\n')
PASSWORD = "Pw d&=%+密"


def private_dirty_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Private_Dirty:"):
                return int(line.split()[1])
    raise AssertionError("no Private_Dirty")


def expected_query(account, ip, mac):
    return ("/eportal/portal/login?callback=dr1003&jsVersion=4.2.1&lang=zh-cn&login_method=1"
            f"&terminal_type=1&user_account={account}"
            "&user_password=Pw+d%26%3D%25%2B%E5%AF%86&v=5574&wlan_ac_ip=&wlan_ac_name="
            f"&wlan_user_ip={ip}&wlan_user_ipv6=&wlan_user_mac={mac}")


def night_into_outage_folded(case, d, seconds=75):
    """For a FakeServerCase whose daemon d was started folding, in student
    mode, at a weekday 05:59:00, with the outage faked: waits for a minute
    of outage, ends it, waits for a probe that finds it over (the turn before
    has printed all its lines), stops d, and holds what it printed to
    assert_folded."""
    logins = lambda: [e for e in case.events() if e.startswith("portal /")]
    d.wait_for(OUTAGE, seconds)
    deadline = time.monotonic() + seconds
    while len(logins()) < 60:
        case.assertLess(time.monotonic(), deadline)
        d.pump(0.5)
    case.set_probe(204)
    seen = len(case.probes())
    deadline = time.monotonic() + 20
    while len(case.probes()) == seen:
        case.assertLess(time.monotonic(), deadline)
        d.pump(0.1)
    os.kill(d.pid(), signal.SIGTERM)
    case.assertEqual(d.proc.wait(timeout=10), -signal.SIGTERM)
    d.pump(0.2)
    assert_folded(case, d.stdout_text(), logins())


def assert_folded(test, out, logins):
    """Output of a start at 05:59:00 in student mode with the internet down,
    folded, and stopped after a minute of outage and the internet back: the night's notice once
    and a count that covers its minute, the outage's lines once and a count
    that, with them, makes exactly the logins the portal saw."""
    after = out[out.index(STARTED):].split("\n", 1)[1]
    span = r"（\d{4}-\d\d-\d\d 05:59:\d\d 至 \d{4}-\d\d-\d\d (?:05:59:\d\d|06:00:00)）"
    got = re.fullmatch(re.escape(QUIET) + r"🔁 前面的 1 行又重复了 (\d+) 次" + span + "\n"
                       + re.escape(OUTAGE + PORTAL_OK)
                       + r"🔁 前面的 3 行又重复了 (\d+) 次（[^）]+）\n", after)
    test.assertIsNotNone(got, after)
    nights, outages = int(got[1]) + 1, int(got[2]) + 1
    test.assertTrue(55 <= nights <= 61, nights)
    test.assertEqual(outages, len(logins))
    print(f"folded: {len(out.splitlines())} lines for {nights} quiet turns and {outages} logins")


class WatchTest(FakeServerCase, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.ns = TestNamespace()
        self.addCleanup(self.ns.close)
    def start(self, extra=(), prefix=(), env=None):
        args = ["-user", "2209150318", "-passwd", PASSWORD, "-nettype", "telecom", *extra]
        if prefix:
            env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}
        self.daemon = self.ns.start(args, self.dir, env=env, prefix=prefix)
        self.daemon.wait_for(STARTED, 10)
        self.daemon.wait_for("\n", 1)  # the rest of the daemon-start line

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

    def test_a_service_writes_its_status_on_changes_only(self):
        status = os.path.join(self.dir, "status")
        self.start_servers()
        self.start(env={**CLEAN_ENV, "TIDEWELL_STATUS_FILE": status})

        def wait_kind(want, seconds=5):
            deadline = time.monotonic() + seconds
            while True:
                try:
                    with open(status, encoding="utf-8") as f:
                        text = f.read()
                    values = dict(l.split("=", 1) for l in text.splitlines())
                    if want(values):
                        return values
                except FileNotFoundError:
                    values = None
                self.assertLess(time.monotonic(), deadline, values)
                self.daemon.pump(0.1)

        online = wait_kind(lambda v: v["kind"] == "online")
        self.assertEqual(online["title"], "外网正常")
        # Quiet turns write nothing: not the file, not a new one beside it.
        before = os.stat(status)
        self.daemon.pump(3.5)
        after = os.stat(status)
        self.assertEqual((before.st_ino, before.st_mtime_ns), (after.st_ino, after.st_mtime_ns))
        self.assertNotIn("status.new", os.listdir(self.dir))
        self.assertEqual(self.after_start(), "")

        self.set_probe(200)
        refused = wait_kind(lambda v: v["kind"] == "offline" and v["answer_failed"] == "1")
        # The portal says it took the login; the probe says otherwise.
        self.assertEqual(refused["title"], "仍然断网：认证服务器说已经登录")
        self.assertEqual(refused["answer"], 'dr1003({"result":1,"msg":"认证成功"});')
        with open(status, encoding="utf-8") as f:
            self.assertNotIn("Pw d", f.read())
        self.set_probe(204)
        wait_kind(lambda v: v["kind"] == "online")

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

    def test_a_probe_whose_body_stalls_is_an_outage_at_once(self):
        # The head says 200: no need to wait for the body, or the time limit.
        self.start_servers()
        self.set("probe_stall")
        self.start()
        self.daemon.wait_for(OUTAGE + PORTAL_OK, 5)
        start = time.monotonic()
        self.daemon.wait_for((OUTAGE + PORTAL_OK) * 4, 10)
        # Three more turns of about one second each (the sleep), not two.
        self.assertLess(time.monotonic() - start, 3 * 1.5)

    def test_request_headers(self):
        self.start_servers()
        self.set_probe(200)
        self.start()
        self.daemon.wait_for(OUTAGE + PORTAL_OK, 5)
        agent = f"User-Agent='Tidewell_Net_AutoLogin/{VERSION}'"
        heads = set(e for e in self.events() if "-head " in e)
        self.assertEqual(heads, {"probe-head User-Agent=None Accept-Encoding=None",
                                 f"portal-head {agent} Accept-Encoding='gzip'"})

    def test_portal_content_codings(self):
        # gzip is decoded; a coding the client did not ask for is shown as sent.
        cases = [("gzip", PORTAL_OK), ("GZIP", PORTAL_OK), ("utf-8", PORTAL_OK),
                 ("compress", PORTAL_OK)]
        self.start_servers()
        self.set_probe(200)
        for coding, want in cases:
            with self.subTest(coding):
                self.set("portal_encoding", coding)
                self.start()
                try:
                    self.daemon.wait_count(OUTAGE, 2, 8)  # the first turn is whole
                    self.assertTrue(self.after_start().startswith(OUTAGE + want),
                                    self.after_start())
                finally:
                    self.daemon.stop()
                    self.daemon = None

    def test_a_new_connection_looks_the_name_up_afresh(self):
        # The resolver names the probe host; then it moves to another address.
        self.ns.close()
        self.ns = TestNamespace(probe_in_hosts=False)
        self.addCleanup(self.ns.close)
        self.start_servers()
        self.start()
        self.daemon.pump(2)
        self.assertTrue(self.probes())
        self.set("probe_ip", "10.9.1.5")
        self.set("probe_close")  # every probe from now on needs a new connection
        self.daemon.pump(3.5)
        moved = [e for e in self.events() if e.startswith("probe2 connect")]
        self.assertGreaterEqual(len(moved), 2, self.events())
        after = self.events()[self.events().index(moved[0]):]
        self.assertFalse([e for e in after if e.startswith("probe connect")], after)
        self.assertEqual(self.after_start(), "")

    def test_proxy_from_the_environment(self):
        self.start_servers()
        self.set_probe(200)  # only a direct probe can see this
        base = {"PATH": "/usr/bin:/bin", "TZ": "UTC"}
        cases = [
            ("http_proxy", {"http_proxy": "http://10.9.1.6:3128"}, True),
            ("HTTP_PROXY", {"HTTP_PROXY": "10.9.1.6:3128"}, True),
            ("ALL_PROXY is not used", {"ALL_PROXY": "http://10.9.1.6:3128"}, False),
            ("no_proxy names the host",
             {"HTTP_PROXY": "10.9.1.6:3128", "no_proxy": "example.org, .miui.com"}, False),
        ]
        for name, env, proxied in cases:
            with self.subTest(name):
                self.forget_events()
                self.start(env={**base, **env})
                try:
                    self.daemon.pump(2.5)
                finally:
                    self.daemon.stop()
                    self.daemon = None
                via_proxy = [e for e in self.events() if e.startswith("proxy http://")]
                probes_via_proxy = [e for e in via_proxy if "/generate_204" in e]
                if proxied:
                    self.assertEqual(set(via_proxy),
                                     {"proxy http://connect.rom.miui.com/generate_204"})
                    self.assertFalse(self.probes())
                else:
                    self.assertFalse(probes_via_proxy)
                    self.assertTrue(self.probes())
                if "no_proxy" in env:  # the portal is not named: its login goes through
                    self.assertTrue(via_proxy)
                    self.assertFalse([e for e in self.events() if e.startswith("portal /")])

    def test_large_answers_leave_no_memory_behind(self):
        self.start_servers()
        self.set_probe(200)
        self.start()
        self.daemon.wait_count(PORTAL_OK, 3, 8)

        def large_answers(turns):
            for size in (1 << 20, 3 << 20):  # at the cap, then past it (a read failure)
                self.set("portal_size", size)
                seen = self.daemon.stdout_text().count(OUTAGE)
                self.daemon.wait_count(OUTAGE, seen + turns, 12)
            os.remove(os.path.join(self.dir, "portal_size"))
            self.daemon.wait_count(PORTAL_OK, self.daemon.stdout_text().count(PORTAL_OK) + 2, 8)
            return private_dirty_kib(self.daemon.pid())

        # The first ones leave the heap as big as such answers make it
        # (glibc keeps freed space for the next, some 100-600 kB, more when
        # the machine is busy); from then on it must not grow, while an
        # answer kept would add a mebibyte.
        warm = large_answers(2)
        after = large_answers(4)
        self.assertLess(after - warm, 512, (warm, after))

    def student(self, when):
        """Runs the daemon in student mode for three seconds from the given
        local time; returns its output after the daemon-start line."""
        self.forget_events()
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
