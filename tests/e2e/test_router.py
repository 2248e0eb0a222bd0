#!/usr/bin/env python3
"""test_router.py build/router/Tidewell_Net_AutoLogin-ARCH LINUX-PROGRAM: a
router program under qemu-user (the MIPS ones on a 24Kc, a CPU without FPU),
held against the Linux build's bytes; inside a test namespace, router mode
against the fake probe host and portal; the C++ runtime's exceptions; the
OpenWrt packages beside it."""
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

import harness
from harness import FakeServerCase, TestNamespace, require_root
from test_watch import OUTAGE, PORTAL_OK, expected_query

LINUX = os.path.abspath(sys.argv.pop(2)) if len(sys.argv) > 2 else None
PROGRAM = harness.binary()
ARCH = os.path.basename(PROGRAM).split("-", 1)[1] if "-" in os.path.basename(PROGRAM) else ""
ROUTER = os.path.dirname(PROGRAM)
# How each runs here: the MIPS CPUs of the routers have no FPU, nor has 24Kc.
EMULATOR = {
    "mipsel_24kc": ["qemu-mipsel-static", "-cpu", "24Kc"],
    "mips_24kc": ["qemu-mips-static", "-cpu", "24Kc"],
    "arm_cortex-a7": ["qemu-arm-static", "-cpu", "cortex-a7"],
    "aarch64": ["qemu-aarch64-static"],
    "x86_64": [],
}
OPENWRT_ARCHS = {
    "mipsel_24kc": ["mipsel_24kc"],
    "mips_24kc": ["mips_24kc"],
    "arm_cortex-a7": ["arm_cortex-a7_neon-vfpv4"],
    "aarch64": ["aarch64_cortex-a53", "aarch64_cortex-a72", "aarch64_generic"],
    "x86_64": ["x86_64"],
}
NAME = "Tidewell_Net_AutoLogin"
ROUTER_ARGS = ["-user", "2209150318", "-passwd", "Pw d&=%+密", "-nettype", "telecom",
               "-ip", "10.9.88.77", "-mac", "52:7E:19:C0:3B:D6"]


def emulated(program, argv0=None):
    """The command line that runs program here, with argv[0] argv0."""
    emulator = EMULATOR[ARCH]
    if not emulator:
        return [program]
    return [shutil.which(emulator[0]) or emulator[0], *(["-0", argv0] if argv0 else []),
            *emulator[1:], program]


class TextsTest(unittest.TestCase):
    """Runs that end before any address lookup: here, byte for byte."""

    def test_texts_match_the_linux_build(self):
        for args in (["-help"], ["--bogus=1"], ["-user", "u", "-passwd", "p", "-ip", "10.9.88.77"]):
            with self.subTest(args=args), tempfile.TemporaryDirectory() as tmp:
                linux = subprocess.run([NAME, *args], executable=LINUX, cwd=tmp,
                                       env=harness.CLEAN_ENV, capture_output=True, timeout=30)
                if EMULATOR[ARCH]:
                    router = subprocess.run(emulated(PROGRAM, NAME) + args, cwd=tmp,
                                            env=harness.CLEAN_ENV, capture_output=True,
                                            timeout=60)
                else:
                    router = subprocess.run([NAME, *args], executable=PROGRAM, cwd=tmp,
                                            env=harness.CLEAN_ENV, capture_output=True, timeout=30)
                self.assertEqual((router.stdout, router.stderr, router.returncode),
                                 (linux.stdout, linux.stderr, linux.returncode))

    def test_exceptions_are_caught(self):
        # Thrown inside the C++ library and in a second thread.
        p = subprocess.run(emulated(os.path.join(ROUTER, "tests", f"exceptions-{ARCH}")),
                           capture_output=True, text=True, timeout=60)
        self.assertEqual((p.stdout, p.returncode), ("2 caught\n", 0), p.stderr)

    def test_size_budget(self):
        size = os.path.getsize(PROGRAM)
        print(f"{ARCH}: {size} bytes")
        self.assertLessEqual(size, 600_000)


class PackageTest(unittest.TestCase):
    def test_each_ipk_holds_the_program_and_the_init_script(self):
        with open(PROGRAM, "rb") as f:
            program = f.read()
        with open(os.path.join(harness.HERE, "../../packaging/openwrt/files/"
                               "tidewell-autologin.init"), "rb") as f:
            init = f.read()
        for arch in OPENWRT_ARCHS[ARCH]:
            with self.subTest(arch):
                ipk = os.path.join(ROUTER, f"tidewell-autologin_1.0.0-1_{arch}.ipk")
                with tarfile.open(ipk, "r:gz") as outer:
                    self.assertEqual(outer.getnames(),
                                     ["./debian-binary", "./control.tar.gz", "./data.tar.gz"])
                    self.assertEqual(outer.extractfile("./debian-binary").read(), b"2.0\n")
                    control = tarfile.open(fileobj=io.BytesIO(
                        outer.extractfile("./control.tar.gz").read()))
                    data = tarfile.open(fileobj=io.BytesIO(
                        outer.extractfile("./data.tar.gz").read()))
                fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$",
                                         control.extractfile("./control").read().decode(), re.M))
                self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                                 ("tidewell-autologin", "1.0.0-1", arch))
                self.assertNotIn("Depends", fields)  # static: nothing from the router
                self.assertEqual(control.extractfile("./conffiles").read(),
                                 b"/etc/tidewell-autologin/config.txt\n")
                for script in ("./postinst", "./prerm"):
                    self.assertEqual(control.getmember(script).mode, 0o755)
                files = {m.name: m for m in data.getmembers() if m.isfile()}
                self.assertEqual(sorted(files), [
                    "./etc/init.d/tidewell-autologin", "./lib/upgrade/keep.d/tidewell-autologin",
                    f"./usr/bin/{NAME}"])
                self.assertEqual(data.extractfile(f"./usr/bin/{NAME}").read(), program)
                self.assertEqual(data.extractfile("./etc/init.d/tidewell-autologin").read(), init)
                self.assertEqual(data.extractfile("./lib/upgrade/keep.d/tidewell-autologin").read(),
                                 b"/etc/tidewell-autologin/config.txt\n")
                for name in (f"./usr/bin/{NAME}", "./etc/init.d/tidewell-autologin"):
                    self.assertEqual(files[name].mode, 0o755)
                    self.assertEqual((files[name].uid, files[name].gid), (0, 0))
        with open(os.path.join(ROUTER, "SHA256SUMS")) as f:
            self.assertRegex(f.read(), rf"(?m)^[0-9a-f]{{64}}  {NAME}-{re.escape(ARCH)}$")


class RouterModeTest(FakeServerCase, unittest.TestCase):
    """Router mode, as on a router: the probe host and the portal faked in a
    namespace of our own."""

    def start_router(self, ns):
        self.ns = ns
        self.daemon = ns.start(ROUTER_ARGS, self.dir, prefix=emulated(PROGRAM)[:-1],
                               program=PROGRAM)
        self.daemon.wait_for(harness.STARTED, 60)
        self.daemon.wait_for("\n", 5)
        return self.daemon

    def namespace(self, **kwargs):
        ns = TestNamespace(**kwargs)
        self.addCleanup(ns.close)
        self.ns = ns
        return ns

    def test_quiet_while_the_probe_answers_then_one_login_a_turn(self):
        ns = self.namespace()
        self.start_servers()
        d = self.start_router(ns)
        self.assertTrue(d.stdout_text().endswith(
            "✅ 命令行参数加载成功！\n用户: 2209150318\n密码: ******\n运营商: telecom\n"
            "学生模式: false\n路由器模式: IP=10.9.88.77, MAC=52:7E:19:C0:3B:D6\n"
            "🌐 使用路由器模式进行认证\n"
            "✅ 守护进程启动：认证IP=10.9.88.77 | 认证MAC=52:7E:19:C0:3B:D6\n"),
            d.stdout_text())
        d.pump(5)
        self.assertEqual(self.after_start(), "")
        self.assertGreaterEqual(len(self.probes()), 4)

        self.set_probe(200)
        d.wait_count(PORTAL_OK, 3, 20)
        tail = self.after_start()
        self.assertTrue(tail.startswith(OUTAGE + PORTAL_OK + OUTAGE + PORTAL_OK), tail)
        logins = [e[len("portal "):] for e in self.events() if e.startswith("portal /")]
        self.assertEqual(set(logins), {expected_query("2209150318%40telecom", "10.9.88.77",
                                                      "527e19c03bd6")})
        # One login a turn: as many as outage lines, give or take the turn in flight.
        self.assertIn(len(logins) - tail.count(OUTAGE), (-1, 0))
        self.assertEqual(d.stderr_text(), "")

    def test_a_resolver_that_never_answers_costs_the_probe_one_second(self):
        ns = self.namespace(probe_in_hosts=False)
        self.start_servers(silent_dns=True)
        d = self.start_router(ns)
        d.wait_count(PORTAL_OK, 1, 20)
        start = time.monotonic()
        d.wait_count(PORTAL_OK, 4, 30)
        # Three turns: a one-second probe, the login, the one-second sleep.
        took = time.monotonic() - start
        print(f"three turns took {took:.2f} s")
        self.assertTrue(3 * 1.9 < took < 3 * 2.8, took)

    @unittest.skipUnless(ARCH == "x86_64", "measured on the native build")
    def test_resident_memory_stays_under_one_mebibyte(self):
        ns = self.namespace()
        self.start_servers()
        self.set_probe(200)
        d = self.start_router(ns)
        d.wait_count(PORTAL_OK, 3, 20)
        with open(f"/proc/{d.pid()}/status") as f:
            rss = int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M)[1])
        print(f"resident memory: {rss} kB")
        self.assertLessEqual(rss, 1024)


if __name__ == "__main__":
    if LINUX is None or ARCH not in EMULATOR:
        sys.exit("usage: test_router.py build/router/Tidewell_Net_AutoLogin-ARCH LINUX-PROGRAM")
    if EMULATOR[ARCH] and shutil.which(EMULATOR[ARCH][0]) is None:
        print(f"skipped: {EMULATOR[ARCH][0]} is missing (./scripts/setup.sh --tests installs it)")
        sys.exit(77)
    require_root()
    harness.main()
