#!/usr/bin/env python3
"""test_systemd.py PROGRAM BUILD-FOLDER: the installed units under a real
systemd, booted in a container (systemd-nspawn, the machine's own /usr,
everything else on a tmpfs) whose network is a test namespace. What
`systemctl status` says of the daemon for each way a portal behaves, the
watchdog, and a template instance. The daemon is started through
netns_guard.py there too."""
import atexit
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import (GUARD, PORTAL_IP, PROBE_IP, SKIP, FakeServerCase, TestNamespace,
                     require_root, wait_gone, zone_where_it_is)

BUILD = os.path.abspath(sys.argv.pop(2)) if len(sys.argv) > 2 else None
PREFIX = "/opt/tidewell"
UNIT = "tidewell-autologin.service"
PASSWORD = "Pa$$w0rd! d&=%+密"
ACCOUNT = "2209150318"
STATE = "/var/lib/tidewell-autologin"


# What `cmake --install` put under PREFIX, laid over the container's.
INSTALLED = tempfile.mkdtemp()


def install():
    subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX], check=True,
                   capture_output=True, env={**os.environ, "DESTDIR": INSTALLED})
    shutil.copy(GUARD, os.path.join(INSTALLED, PREFIX.lstrip("/"), "netns_guard.py"))
    return os.path.join(INSTALLED, PREFIX.lstrip("/"), "bin/Tidewell_Net_AutoLogin")


def namespace_pid1(root):
    """The id of the process below `root` that is the first of a PID
    namespace of its own: the container's systemd."""
    for pid in sorted(harness.descendants()):
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("NSpid:") and line.split()[-1] == "1" \
                            and len(line.split()) > 2:
                        return pid
        except OSError:
            pass
    return None


class BootedSystem:
    """systemd booted in a container whose network namespace is `ns`, with
    the files `binds` (host path: container path) laid over it."""

    def __init__(self, ns, binds, log):
        self.log = open(log, "w")
        argv = ["systemd-nspawn", "--quiet", "--directory=/", "--volatile=yes", "--boot",
                "--register=no", "--keep-unit", "--resolv-conf=off", "--timezone=off",
                "--link-journal=no", f"--network-namespace-path=/run/netns/{ns.name}",
                f"--bind-ro=/run/netns/{ns.name}:/run/netns/{ns.name}",
                *(f"--bind-ro={src}:{dst}" for src, dst in binds.items()),
                "--", "systemd.firstboot=off", "systemd.unit=multi-user.target"]
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.leader = None
        deadline = time.monotonic() + 60
        state = ""
        while time.monotonic() < deadline and self.proc.poll() is None:
            self.leader = self.leader or namespace_pid1(self.proc.pid)
            if self.leader:
                state = self.run("systemctl", "is-system-running", check=False).stdout.strip()
                if state in ("running", "degraded"):
                    return
            time.sleep(0.2)
        self.close()
        with open(log) as f:
            raise unittest.SkipTest(f"systemd did not boot in a container here ({state!r}, "
                                    f"status {self.proc.returncode}): {f.read()[-500:]}")

    def run(self, *argv, check=True, stdin=None):
        return subprocess.run(["nsenter", "-t", str(self.leader), "-a", *argv], check=check,
                              capture_output=True, text=stdin is None or isinstance(stdin, str),
                              input=stdin)

    def show(self, unit, prop):
        return self.run("systemctl", "show", "-p", prop, "--value", unit).stdout.rstrip("\n")

    def close(self):
        if self.proc.poll() is None:
            # nspawn halts the container's systemd on SIGTERM.
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                if self.leader:
                    try:
                        os.kill(self.leader, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                self.proc.wait()
        self.log.close()


class SystemdTest(FakeServerCase, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("systemd-nspawn") is None or not os.path.exists("/lib/systemd/systemd"):
            raise unittest.SkipTest("no systemd-nspawn or systemd here")
        cls.tmp = tempfile.mkdtemp()
        cls.ns = TestNamespace()
        try:
            etc = os.path.join(cls.tmp, "etc")
            os.makedirs(etc)
            with open(os.path.join(etc, "hosts"), "w") as f:
                f.write(f"127.0.0.1 localhost\n{PROBE_IP} connect.rom.miui.com\n")
            with open(os.path.join(etc, "resolv.conf"), "w") as f:
                f.write("nameserver 127.0.0.1\n")
            units = os.path.join(INSTALLED, PREFIX.lstrip("/"), "lib/systemd/system")
            binds = {os.path.join(INSTALLED, PREFIX.lstrip("/")): PREFIX,
                     os.path.join(etc, "hosts"): "/etc/hosts",
                     os.path.join(etc, "resolv.conf"): "/etc/resolv.conf"}
            for unit in (UNIT, "tidewell-autologin@.service"):
                binds[os.path.join(units, unit)] = f"/etc/systemd/system/{unit}"
                # Every instance starts the daemon through the guard.
                guard = os.path.join(etc, f"guard-{unit}.conf")
                with open(guard, "w") as f:
                    f.write(f"[Service]\nExecStart=\nExecStart=/usr/bin/python3 "
                            f"{PREFIX}/netns_guard.py {cls.ns.name} -- "
                            f"{PREFIX}/bin/Tidewell_Net_AutoLogin\n")
                binds[guard] = f"/etc/systemd/system/{unit}.d/guard.conf"
            cls.system = BootedSystem(cls.ns, binds, os.path.join(cls.tmp, "boot.log"))
        except BaseException:
            cls.ns.close()
            shutil.rmtree(cls.tmp, True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.system.close()
        cls.ns.close()
        shutil.rmtree(cls.tmp, True)

    def tearDown(self):
        self.system.run("systemctl", "stop", UNIT, "tidewell-autologin@*", check=False)
        self.system.run("sh", "-c", "rm -rf /etc/systemd/system/*.d/test.conf && "
                        "systemctl daemon-reload")
        super().tearDown()

    def status_line(self, unit=UNIT):
        return self.system.show(unit, "StatusText")

    def wait_status(self, test, seconds=20, unit=UNIT):
        """The status line once test(line) holds; fails after `seconds`."""
        deadline = time.monotonic() + seconds
        line = self.status_line(unit)
        while not test(line):
            if time.monotonic() > deadline:
                raise AssertionError(f"status of {unit} still {line!r}; journal: "
                                     + self.system.run("journalctl", "-u", unit, "--no-pager",
                                                       check=False).stdout[-2000:])
            time.sleep(0.2)
            line = self.status_line(unit)
        return line

    def drop_in(self, unit, text):
        self.system.run("sh", "-c", f"mkdir -p /etc/systemd/system/{unit}.d && "
                        f"cat > /etc/systemd/system/{unit}.d/test.conf && systemctl daemon-reload",
                        stdin=text)

    def fill_in(self, state=STATE, extra=""):
        """config.txt filled in, in place (its owner stays the service's)."""
        self.system.run("sh", "-c", f"cat > {state}/config.txt",
                        stdin=f"User={ACCOUNT}\nPassword={PASSWORD}\n{extra}")

    def test_the_status_line_tells_what_the_daemon_knows(self):
        self.start_servers()
        # The first start writes the template, is ready at once and says
        # what to fill in; once it is filled in, the daemon starts by itself.
        self.system.run("systemctl", "start", UNIT)
        self.assertEqual(self.system.show(UNIT, "ActiveState"), "active")
        self.wait_status(lambda s: s == "等待设置：请在 'config.txt' 中填写用户名和密码")
        self.fill_in(extra="Net_Type=ctcc\n")
        self.wait_status(lambda s: s.startswith("设置有误："))
        # Backslashes reach the line as they were typed (the 、 key gives one).
        self.fill_in(extra="Net_Type=telecom\\\n")
        self.wait_status(lambda s: s.endswith("当前值: telecom\\"))
        self.fill_in()
        self.wait_status(lambda s: s.startswith("外网正常（"))
        self.assertEqual(self.system.show(UNIT, "NRestarts"), "0")

        # Every local user reads this line: it says where the portal's
        # answer is, never what it was.
        for name, steer, _, public in harness.PORTAL_ROWS:
            with self.subTest(name):
                self.steer_portal(*(steer or ()))
                self.set_probe(204 if steer is None else 200)
                line = self.wait_status(public)
                if steer:
                    self.assertIn("journalctl -u tidewell-autologin.service", line)
                self.assertNotIn(PASSWORD, line)
                self.assertNotIn(ACCOUNT, line)
                self.assertNotIn("Pa%24", line)
                self.assertNotIn("\0", line)
                if steer is not None:
                    # Back online between rows: each outage is counted afresh.
                    self.set_probe(204)
                    self.wait_status(lambda s: s.startswith("外网正常（"))

        with self.subTest("an unreachable portal"):
            self.steer_portal()
            self.ns.ip("addr", "del", PORTAL_IP + "/32", "dev", "twe0")
            try:
                self.set_probe(200)
                # The idle connection to it first runs into the login's 30 s.
                line = self.wait_status(lambda s: "最近一次没有送到认证服务器" in s, 75)
                self.assertIn("连不上认证服务器：这台机器可能不在校园网里", line)
            finally:
                self.ns.ip("addr", "add", PORTAL_IP + "/32", "dev", "twe0")
                self.set_probe(204)

        with self.subTest("backslashes in a start-up fault"):
            self.fill_in(extra="Interface=a\\b\\u0041\n")
            self.system.run("systemctl", "restart", UNIT)
            self.wait_status(lambda s: s.startswith("等待网络（")
                             and "：找不到 Interface 指定的网卡 'a\\b\\u0041'。" in s)
            self.fill_in()
            self.system.run("systemctl", "restart", UNIT)
            self.wait_status(lambda s: s.startswith("外网正常（"))

        with self.subTest("an outage in the quiet window"):
            self.fill_in(extra="Student_Mode=1\n")
            self.drop_in(UNIT, f"[Service]\nEnvironment=TZ={zone_where_it_is(3, 0)}\n")
            self.set_probe(200)
            self.system.run("systemctl", "restart", UNIT)
            line = self.wait_status(lambda s: s.startswith("学生模式："))
            self.assertRegex(line, r"^学生模式：禁网时段，暂停登录，到 \d{4}-\d\d-\d\d 06:00:00 为止$")
            self.forget_events()
            time.sleep(2)
            self.assertEqual([e for e in self.events() if e.startswith("portal")], [])

    def test_the_watchdog_restarts_a_daemon_that_stopped_turning(self):
        self.start_servers()
        self.system.run("systemctl", "start", UNIT)
        self.fill_in()
        self.drop_in(UNIT, "[Service]\nWatchdogSec=3\nTimeoutAbortSec=2\nRestartSec=1\n")
        self.system.run("systemctl", "restart", UNIT)
        self.wait_status(lambda s: s.startswith("外网正常（"))
        # Turning, it keeps the watchdog fed well past its limit.
        pid = self.system.show(UNIT, "MainPID")
        time.sleep(5)
        self.assertEqual(self.system.show(UNIT, "MainPID"), pid)
        restarts = int(self.system.show(UNIT, "NRestarts"))
        self.system.run("kill", "-STOP", pid)
        deadline = time.monotonic() + 30
        while self.system.show(UNIT, "MainPID") in (pid, "0") or \
                self.system.show(UNIT, "ActiveState") != "active":
            self.assertLess(time.monotonic(), deadline, "the frozen daemon was not restarted")
            time.sleep(0.2)
        self.assertEqual(int(self.system.show(UNIT, "NRestarts")), restarts + 1)
        journal = self.system.run("journalctl", "-u", UNIT, "--no-pager").stdout
        self.assertIn("Watchdog timeout", journal)
        self.wait_status(lambda s: s.startswith("外网正常（"))

    def test_a_template_instance_has_its_status_too(self):
        self.start_servers()
        instance = "tidewell-autologin@campus2.service"
        self.system.run("systemctl", "start", instance)
        self.wait_status(lambda s: s.startswith("等待设置："), unit=instance)
        self.fill_in(state=STATE + "-campus2", extra="Interface=twe0\n")
        self.wait_status(lambda s: s.startswith("外网正常（"), unit=instance)
        self.set_probe(200)
        self.wait_status(lambda s: s.startswith("仍然断网：认证服务器说已经登录，外网却不通（"),
                         unit=instance)


if __name__ == "__main__":
    require_root()
    atexit.register(shutil.rmtree, INSTALLED, True)
    # The processes left are looked for by the installed program's file.
    sys.argv[1] = install()
    harness.main()
