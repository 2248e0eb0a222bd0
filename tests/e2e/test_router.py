#!/usr/bin/env python3
"""test_router.py build/router/Tidewell_Net_AutoLogin-ARCH LINUX-PROGRAM: a
router program under qemu-user on every CPU its packages claim (the MIPS
ones without FPU), held against the Linux build's bytes; inside a test
namespace, router mode against the fake probe host and portal, and student
mode by the zone it is given; the C++ runtime's exceptions; the instruction
scan; the OpenWrt packages and the archive beside it."""
import hashlib
import io
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

import harness
from harness import FakeServerCase, TestNamespace, TwoLinks, require_root
from test_watch import (OUTAGE, PASSWORD, PORTAL_OK, QUIET, expected_query,
                        night_into_outage_folded)

LINUX = os.path.abspath(sys.argv.pop(2)) if len(sys.argv) > 2 else None
PROGRAM = harness.binary()
ARCH = os.path.basename(PROGRAM).split("-", 1)[1] if "-" in os.path.basename(PROGRAM) else ""
ROUTER = os.path.dirname(PROGRAM)
# The qemu CPU that stands for each OpenWrt architecture name the packages
# claim. The MIPS CPUs are MIPS32r2 (24Kc and 4KEc without FPU, as the
# MT7621's 1004Kc, for which 34Kf stands); ARM from ARMv6 to the Cortex-A15.
# qemu has no Cortex-A5 or Cortex-A73: the nearest of the same architecture
# stand in (ARMv7-A with VFPv4, ARMv8.0-A).
EMULATOR = {"mipsel_24kc": "qemu-mipsel-static", "mips_24kc": "qemu-mips-static",
            "arm": "qemu-arm-static", "aarch64": "qemu-aarch64-static", "x86_64": None}
CPU_OF = {
    "mipsel_24kc": {"mipsel_24kc": "24Kc", "mipsel_24kc_24kf": "24Kf", "mipsel_74kc": "74Kf"},
    "mips_24kc": {"mips_24kc": "24Kc", "mips_4kec": "4KEc"},
    "arm": {"arm_arm1176jzf-s_vfp": "arm1176", "arm_cortex-a5_vfpv4": "cortex-a7",
            "arm_cortex-a7": "cortex-a7",
            "arm_cortex-a7_neon-vfpv4": "cortex-a7", "arm_cortex-a7_vfpv4": "cortex-a7",
            "arm_cortex-a8_vfpv3": "cortex-a8", "arm_cortex-a9": "cortex-a9",
            "arm_cortex-a9_neon": "cortex-a9", "arm_cortex-a9_vfpv3-d16": "cortex-a9",
            "arm_cortex-a15_neon-vfpv4": "cortex-a15"},
    "aarch64": {"aarch64_generic": "cortex-a53", "aarch64_cortex-a53": "cortex-a53",
                "aarch64_cortex-a72": "cortex-a72", "aarch64_cortex-a73": "cortex-a72",
                "aarch64_cortex-a76": "cortex-a76"},
    "x86_64": {"x86_64": None},
}
OPENWRT_ARCHS = sorted(CPU_OF.get(ARCH, {}))
CPUS = sorted({c for c in CPU_OF.get(ARCH, {}).values() if c} |
              ({"34Kf"} if ARCH == "mipsel_24kc" else set())) or [None]
# The CPU the network tests run on: the routers' own (no FPU on MIPS).
CPU = CPU_OF.get(ARCH, {}).get(OPENWRT_ARCHS[0] if OPENWRT_ARCHS else "")
VERSION = harness.VERSION
NAME = "Tidewell_Net_AutoLogin"
ROUTER_ARGS = ["-user", "2209150318", "-passwd", "Pw d&=%+密", "-nettype", "telecom",
               "-ip", "10.9.88.77", "-mac", "52:7E:19:C0:3B:D6"]


def emulated(program, argv0=None, cpu=None):
    """The command line that runs program here on `cpu` (the network tests'
    by default), with argv[0] argv0."""
    emulator = EMULATOR[ARCH]
    if not emulator:
        return [program]
    return [shutil.which(emulator) or emulator, *(["-0", argv0] if argv0 else []),
            "-cpu", cpu or CPU, program]


class TextsTest(unittest.TestCase):
    """Runs that end before any address lookup: here, byte for byte."""

    def test_texts_match_the_linux_build(self):
        runs = [(["-help"], cpu) for cpu in CPUS] + [
            (["--bogus=1"], CPU), (["-user", "u", "-passwd", "p", "-ip", "10.9.88.77"], CPU)]
        for args, cpu in runs:
            with self.subTest(args=args, cpu=cpu), tempfile.TemporaryDirectory() as tmp:
                linux = subprocess.run([NAME, *args], executable=LINUX, cwd=tmp,
                                       env=harness.CLEAN_ENV, capture_output=True, timeout=30)
                if EMULATOR[ARCH]:
                    router = subprocess.run(emulated(PROGRAM, NAME, cpu) + args, cwd=tmp,
                                            env=harness.CLEAN_ENV, capture_output=True,
                                            timeout=60)
                else:
                    router = subprocess.run([NAME, *args], executable=PROGRAM, cwd=tmp,
                                            env=harness.CLEAN_ENV, capture_output=True, timeout=30)
                self.assertEqual((router.stdout, router.stderr, router.returncode),
                                 (linux.stdout, linux.stderr, linux.returncode))

    def test_exceptions_are_caught_on_every_cpu(self):
        # Thrown inside the C++ library and in a second thread.
        for cpu in CPUS:
            with self.subTest(cpu=cpu):
                p = subprocess.run(
                    emulated(os.path.join(ROUTER, "tests", f"exceptions-{ARCH}"), cpu=cpu),
                    capture_output=True, text=True, timeout=60)
                self.assertEqual((p.stdout, p.returncode), ("2 caught\n", 0), p.stderr)

    def test_the_masking_table_holds_on_every_cpu(self):
        # The table the Linux and Windows builds run, built as the daemon's
        # own code is here (no exceptions, no type information, LTO).
        for cpu in CPUS:
            with self.subTest(cpu=cpu):
                p = subprocess.run(emulated(os.path.join(ROUTER, "tests", f"unit-{ARCH}"), cpu=cpu),
                                   capture_output=True, text=True, timeout=120)
                self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
                self.assertRegex(p.stdout, r"^\d+ tests, 0 failures\n$")

    @unittest.skipUnless(ARCH.startswith("mips") or ARCH == "arm", "a CPU without FPU")
    def test_the_instruction_scan_sees_what_it_looks_for(self):
        """The build's scan: nothing in the program, something in a hard-float
        object of the same CPU (its positive control), and a failure, not a
        pass, on a file objdump cannot read."""
        kind = "arm" if ARCH == "arm" else "mips"
        scan = os.path.join(harness.HERE, "../../packaging/router/scan.sh")

        def run(function, path):
            return subprocess.run(["bash", "-c", f'. "$0"; {function} "$1" {kind}', scan, path],
                                  capture_output=True, text=True, timeout=60)

        # As the build scans it: linked, before its symbols are stripped.
        program = run("cpu_instructions", os.path.join(ROUTER, ARCH, "build", NAME))
        self.assertEqual((program.returncode, program.stdout), (0, ""))
        self.assertEqual(run("soft_float_abi", PROGRAM).returncode, 0)
        hard = os.path.join(ROUTER, ARCH, "hard.o")
        found = run("cpu_instructions", hard)
        self.assertEqual(found.returncode, 0)
        self.assertNotEqual(found.stdout, "")
        self.assertNotEqual(run("soft_float_abi", hard).returncode, 0)
        with tempfile.NamedTemporaryFile("w", suffix=".o") as junk:
            junk.write("not an object\n")
            junk.flush()
            self.assertNotEqual(run("cpu_instructions", junk.name).returncode, 0)

    def test_size_budget(self):
        # A router with 8 MB of flash keeps a few MB free after its image:
        # the daemon, with its status, its own lookups over a WAN and the
        # network followed, stays well inside that.
        size = os.path.getsize(PROGRAM)
        print(f"{ARCH}: {size} bytes")
        self.assertLessEqual(size, 600_000)
        # The README quotes what was measured: it stays within 2 % of it.
        with open(os.path.join(harness.HERE, "../../README.md"), encoding="utf-8") as f:
            quoted = re.search(rf"`{re.escape(ARCH)}` ([\d,]+)", f.read())
        self.assertIsNotNone(quoted, f"the README quotes no size for {ARCH}")
        self.assertLess(abs(int(quoted[1].replace(",", "")) - size) / size, 0.02, quoted[0])


FILES = os.path.join(harness.HERE, "../../packaging/openwrt/files")
# What a router gets, with its modes: the settings hold the password.
DATA = {
    f"./usr/bin/{NAME}": 0o755,
    f"./usr/libexec/tidewell-autologin/{NAME}": 0o755,
    "./etc/init.d/tidewell-autologin": 0o755,
    "./etc/config/tidewell-autologin": 0o600,
    "./etc/uci-defaults/90-tidewell-autologin": 0o644,
    "./etc/hotplug.d/ntp/90-tidewell-autologin": 0o644,
    "./lib/upgrade/keep.d/tidewell-autologin": 0o644,
}
# The LuCI app's, in the archive beside them and in its own packages.
LUCI_DATA = {
    "./www/luci-static/resources/view/tidewell-autologin/status.js": 0o644,
    "./www/luci-static/resources/view/tidewell-autologin/settings.js": 0o644,
    "./usr/share/luci/menu.d/luci-app-tidewell-autologin.json": 0o644,
    "./usr/share/rpcd/acl.d/luci-app-tidewell-autologin.json": 0o644,
    "./usr/libexec/rpcd/luci.tidewell-autologin": 0o755,
    "./usr/lib/lua/luci/i18n/tidewell-autologin.zh-cn.lmo": 0o644,
}
SOURCES = {
    "./usr/libexec/tidewell-autologin/Tidewell_Net_AutoLogin": "tidewell-autologin.run",
    "./etc/init.d/tidewell-autologin": "tidewell-autologin.init",
    "./etc/config/tidewell-autologin": "tidewell-autologin.config",
    "./etc/uci-defaults/90-tidewell-autologin": "tidewell-autologin.defaults",
    "./etc/hotplug.d/ntp/90-tidewell-autologin": "tidewell-autologin.ntp",
}


def commit_time():
    """What the packages' file times are: the last commit's."""
    return int(subprocess.run(["git", "-C", harness.HERE, "log", "-1", "--format=%ct"],
                              check=True, capture_output=True, text=True).stdout)


COMMIT_TIME = commit_time()


def read(path):
    with open(path, "rb") as f:
        return f.read()


class PackageTest(unittest.TestCase):
    def check_files(self, tar, prefix="", expected=DATA):
        """The files a router gets, in `tar` below `prefix`: contents, modes,
        owners; every folder 0755 whatever the builder's umask."""
        members = {"." + m.name[len(prefix):] if prefix else m.name: m
                   for m in tar.getmembers() if m.name.startswith(prefix + "/") or not prefix}
        files = {n: m for n, m in members.items() if m.isfile()}
        self.assertEqual(sorted(files), sorted(expected))
        for name, mode in expected.items():
            self.assertEqual(files[name].mode, mode, name)
            self.assertEqual((files[name].uid, files[name].gid), (0, 0))
        for name, m in members.items():
            if m.isdir():
                self.assertEqual(m.mode, 0o755, name)
            # The time of the commit built, not 1970.
            self.assertEqual(m.mtime, COMMIT_TIME, name)
        self.assertEqual(tar.extractfile(files[f"./usr/bin/{NAME}"]).read(), read(PROGRAM))
        for name, source in SOURCES.items():
            self.assertEqual(tar.extractfile(files[name]).read(),
                             read(os.path.join(FILES, source)), name)
        self.assertEqual(tar.extractfile(files["./lib/upgrade/keep.d/tidewell-autologin"]).read(),
                         b"/etc/config/tidewell-autologin\n")

    def test_an_ipk_for_every_architecture_name_served(self):
        built = {f[len(f"tidewell-autologin_{VERSION}-1_"):-len(".ipk")]
                 for f in os.listdir(ROUTER) if f.endswith(".ipk")}
        self.assertLessEqual(set(OPENWRT_ARCHS), built)
        for arch in OPENWRT_ARCHS:
            with self.subTest(arch):
                ipk = os.path.join(ROUTER, f"tidewell-autologin_{VERSION}-1_{arch}.ipk")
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
                self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"],
                                  fields["Section"]),
                                 ("tidewell-autologin", f"{VERSION}-1", arch, "net"))
                # The bytes of its files, folders not counted.
                self.assertEqual(int(fields["Installed-Size"]),
                                 sum(m.size for m in data.getmembers() if m.isfile()))
                self.assertNotIn("Depends", fields)  # static: nothing from the router
                self.assertEqual(control.extractfile("./conffiles").read(),
                                 b"/etc/config/tidewell-autologin\n")
                for script in ("./postinst", "./prerm"):
                    self.assertEqual(control.getmember(script).mode, 0o755)
                self.check_files(data)
        self.assertRegex(read(os.path.join(ROUTER, "SHA256SUMS")).decode(),
                         rf"(?m)^[0-9a-f]{{64}}  {NAME}-{re.escape(ARCH)}$")

    def test_an_apk_for_every_architecture_name_served(self):
        # apk's own format for OpenWrt 25.12, read back by the project's
        # reader (tests/e2e/apk_reader.py) to the rules apk enforces: the
        # same files as the ipk's, and the scripts and lists OpenWrt's own
        # packages carry.
        import apk_reader
        for arch in OPENWRT_ARCHS:
            with self.subTest(arch):
                package = apk_reader.read(os.path.join(ROUTER, f"tidewell-autologin-{VERSION}-r1_{arch}.apk"))
                info = package["info"]
                self.assertEqual((info["name"], info["version"], info["arch"], info["depends"]),
                                 ("tidewell-autologin", f"{VERSION}-r1", arch, []))
                # What `apk list` shows in brackets.
                self.assertEqual(info["license"], "LicenseRef-All-Rights-Reserved")
                files = package["contents"]
                own = {"/lib/apk/packages/tidewell-autologin." + k
                       for k in ("list", "conffiles", "conffiles_static")}
                self.assertEqual(set(files) - own, {n[1:] for n in DATA})
                self.assertEqual(info["installed-size"], sum(len(v) for v in files.values()))
                modes = {("/" + d + "/" + f["name"]).replace("//", "/"): f["acl"]
                         for d, _, fs in package["dirs"] for f in fs}
                for name, mode in DATA.items():
                    self.assertEqual(modes[name[1:]], (mode, "root", "root"), name)
                self.assertEqual({acl for _, acl, _ in package["dirs"]}, {(0o755, "root", "root")})
                self.assertEqual(files[f"/usr/bin/{NAME}"], read(PROGRAM))
                for name, source in SOURCES.items():
                    self.assertEqual(files[name[1:]], read(os.path.join(FILES, source)), name)
                # What default_postinst and default_prerm read: the init
                # script among the files; the settings kept when changed.
                listed = files["/lib/apk/packages/tidewell-autologin.list"].decode().split()
                self.assertIn("/etc/init.d/tidewell-autologin", listed)
                self.assertEqual(files["/lib/apk/packages/tidewell-autologin.conffiles"],
                                 b"/etc/config/tidewell-autologin\n")
                config = read(os.path.join(FILES, "tidewell-autologin.config"))
                self.assertEqual(files["/lib/apk/packages/tidewell-autologin.conffiles_static"],
                                 f"/etc/config/tidewell-autologin {hashlib.sha256(config).hexdigest()}\n".encode())
                scripts = package["scripts"]
                self.assertEqual(set(scripts), {"post-install", "post-upgrade", "pre-deinstall"})
                self.assertIn("default_postinst", scripts["post-install"])
                self.assertIn("export PKG_UPGRADE=1", scripts["post-upgrade"])
                self.assertIn("default_prerm", scripts["pre-deinstall"])
        self.assertRegex(read(os.path.join(ROUTER, "SHA256SUMS")).decode(),
                         rf"(?m)^[0-9a-f]{{64}}  tidewell-autologin-{re.escape(VERSION)}-r1_{re.escape(OPENWRT_ARCHS[0])}\.apk$")

    def test_the_luci_app_packages(self):
        import apk_reader
        package = apk_reader.read(os.path.join(ROUTER, f"luci-app-tidewell-autologin-{VERSION}-r1.apk"))
        info = package["info"]
        # "noarch": apk refuses opkg's "all" as a foreign architecture.
        self.assertEqual((info["name"], info["version"], info["arch"], info["depends"]),
                         ("luci-app-tidewell-autologin", f"{VERSION}-r1", "noarch",
                          ["luci-base", "tidewell-autologin"]))
        self.assertEqual(info["license"], "LicenseRef-All-Rights-Reserved")
        self.assertEqual(set(package["contents"]) - {"/lib/apk/packages/luci-app-tidewell-autologin.list"},
                         {n[1:] for n in LUCI_DATA})
        self.assertIn("luci-indexcache", package["scripts"]["post-install"])
        ipk = os.path.join(ROUTER, f"luci-app-tidewell-autologin_{VERSION}-1_all.ipk")
        with tarfile.open(ipk, "r:gz") as outer:
            control = tarfile.open(fileobj=io.BytesIO(outer.extractfile("./control.tar.gz").read()))
            data = tarfile.open(fileobj=io.BytesIO(outer.extractfile("./data.tar.gz").read()))
        fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$",
                                 control.extractfile("./control").read().decode(), re.M))
        self.assertEqual((fields["Architecture"], fields["Depends"]), ("all", "luci-base, tidewell-autologin"))
        for m in data.getmembers():
            if m.isfile():
                self.assertEqual(data.extractfile(m).read(), package["contents"][m.name[1:]], m.name)
                self.assertEqual(m.mode, LUCI_DATA[m.name], m.name)

    def test_the_archive_installs_upgrades_and_uninstalls(self):
        archive = os.path.join(ROUTER, f"tidewell-autologin_{VERSION}_{ARCH}.tar.gz")
        top = f"tidewell-autologin-{VERSION}-{ARCH}/"
        with tarfile.open(archive, "r:gz") as tar:
            self.assertEqual(tar.getmember(top + "install.sh").mode, 0o755)
            self.check_files(tar, top + "files", {**DATA, **LUCI_DATA})
            with tempfile.TemporaryDirectory() as tmp:
                tar.extractall(tmp)
                self.install_sh(os.path.join(tmp, top))
        self.assertRegex(read(os.path.join(ROUTER, "SHA256SUMS")).decode(),
                         rf"(?m)^[0-9a-f]{{64}}  {re.escape(os.path.basename(archive))}$")

    def install_sh(self, folder):
        busybox = shutil.which("busybox")
        if busybox is None:
            self.skipTest("BusyBox is missing (./scripts/setup.sh --tests installs it)")
        with tempfile.TemporaryDirectory() as root:
            def run(*args, emulator=" ".join(emulated(PROGRAM)[:-1]), status=0):
                env = {"PATH": os.environ["PATH"], "ROOT": root}
                if emulator:
                    env["EMULATOR"] = emulator
                p = subprocess.run([busybox, "sh", os.path.join(folder, "install.sh"), *args],
                                   env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(p.returncode, status, p.stderr)
                return p.stdout + p.stderr

            if EMULATOR[ARCH]:
                # Not this machine's CPU: refused, and nothing copied.
                said = run(emulator="", status=1)
                self.assertIn("cat /etc/apk/arch", said)
                self.assertEqual(os.listdir(root), [])
            self.assertIn("installed; settings:", run())
            for name, mode in DATA.items():
                path = os.path.join(root, name[2:])
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode, name)
            self.assertEqual(read(os.path.join(root, f"usr/bin/{NAME}")), read(PROGRAM))
            # The user's settings stay through an upgrade; the program is new.
            settings = os.path.join(root, "etc/config/tidewell-autologin")
            with open(settings, "a") as f:
                f.write("\toption user '2209150318'\n")
            with open(os.path.join(root, f"usr/bin/{NAME}"), "wb") as f:
                f.write(b"old")
            # A service the user disabled (no start link) stays disabled.
            self.assertIn("stays disabled", run())
            self.assertIn(b"2209150318", read(settings))
            self.assertEqual(read(os.path.join(root, f"usr/bin/{NAME}")), read(PROGRAM))
            os.makedirs(os.path.join(root, "etc/rc.d"))
            os.symlink("../init.d/tidewell-autologin",
                       os.path.join(root, "etc/rc.d/S99tidewell-autologin"))
            self.assertIn("installed; settings:", run())
            os.remove(os.path.join(root, "etc/rc.d/S99tidewell-autologin"))
            run("uninstall")
            left = sorted(os.path.relpath(os.path.join(d, f), root)
                          for d, _, fs in os.walk(root) for f in fs)
            self.assertEqual(left, ["etc/config/tidewell-autologin"])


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

    def test_student_mode_keeps_the_quiet_window_of_the_zone_it_is_given(self):
        """As procd starts it on OpenWrt: TZ from the system's setting (a
        POSIX string such as CST-8), no /etc/localtime. The clock here cannot
        be set, so the zone is made such that it is now 01:30 or 09:30 on a
        weekday there."""
        ns = self.namespace()
        self.start_servers()
        self.set_probe(200)  # an outage throughout
        for hour, quiet in ((1, True), (9, False)):
            with self.subTest(hour=hour):
                self.forget_events()
                self.daemon = ns.start(ROUTER_ARGS + ["-studentmode"], self.dir,
                                       env=dict(harness.CLEAN_ENV, TZ=harness.zone_where_it_is(hour, 30)),
                                       prefix=emulated(PROGRAM)[:-1], program=PROGRAM)
                self.daemon.wait_for(harness.STARTED, 60)
                if quiet:
                    self.daemon.wait_count(QUIET, 3, 20)
                    self.assertNotIn(OUTAGE, self.after_start())
                    self.assertEqual([e for e in self.events() if e.startswith("portal ")], [])
                else:
                    self.daemon.wait_count(PORTAL_OK, 1, 20)
                    self.assertNotIn(QUIET, self.after_start())
                self.daemon.stop()

    @unittest.skipUnless(ARCH == "mipsel_24kc", "the routers' own CPU; the others run the same code")
    def test_a_night_and_an_outage_reach_the_system_log_folded(self):
        """As procd runs it (the init script's environment): a weekday
        05:59:00, a minute of the quiet window, a minute of outage, the
        internet back, the stop."""
        ns = self.namespace()
        self.start_servers()
        self.set_probe(200)
        with open(os.path.join(self.dir, "config.txt"), "w") as f:
            f.write(f"User=2209150318\nPassword={PASSWORD}\nStudent_Mode=1\n"
                    "Router_IP=10.9.88.77\nRouter_MAC=52:7E:19:C0:3B:D6\n")
        env = dict(harness.CLEAN_ENV, TIDEWELL_FOLD_REPEATS="1",
                   TZ=harness.zone_where_it_is(5, 59, 0))
        d = self.daemon = ns.start([], self.dir, env=env, prefix=emulated(PROGRAM)[:-1],
                                   program=PROGRAM)
        night_into_outage_folded(self, d, seconds=90)

    @unittest.skipUnless(ARCH == "mipsel_24kc", "the routers' own CPU; the others run the same code")
    def test_the_luci_card_tells_the_truth_of_each_portal(self):
        """Each portal behaviour through the whole router: the daemon as the
        init script starts it writes its state, the rpcd plugin reads it
        back, the LuCI status page shows it; the account and the password in
        none of them."""
        from test_openwrt import RUN_DIR, plugin_call, plugin_router, run_views
        ns = self.namespace()
        self.start_servers()
        status = os.path.join(self.dir, "status")
        with open(os.path.join(self.dir, "config.txt"), "w") as f:
            f.write(f"User=2209150318\nPassword={PASSWORD}\n"
                    "Router_IP=10.9.88.77\nRouter_MAC=52:7E:19:C0:3B:D6\n")
        env = dict(harness.CLEAN_ENV, TIDEWELL_FOLD_REPEATS="1", TIDEWELL_LOG_CAP="4096",
                   TIDEWELL_LOG_TAG="main", TIDEWELL_STATUS_FILE=status)
        d = self.daemon = ns.start([], self.dir, env=env, prefix=emulated(PROGRAM)[:-1],
                                   program=PROGRAM)
        d.wait_for(harness.STARTED, 60)
        r = plugin_router(self)
        os.makedirs(r.path(RUN_DIR[1:], "main"))
        r.write("tmp/running", "main\n")

        def text():
            try:
                with open(status, encoding="utf-8") as f:
                    return dict(line.split("=", 1) for line in f.read().splitlines())["text"]
            except FileNotFoundError:
                return ""

        def wait(want):
            deadline = time.monotonic() + 30
            while not want(text()):
                self.assertLess(time.monotonic(), deadline, text())
                time.sleep(0.2)

        pages = {}
        for name, steer, want, _ in harness.PORTAL_ROWS:
            self.steer_portal(*(steer or ()))
            self.set_probe(204 if steer is None else 200)
            wait(want)
            shutil.copy(status, r.path(RUN_DIR[1:], "main", "status"))
            read = plugin_call(r, "status")
            self.assertTrue(want(read["sections"]["main"]["state"]["text"]), name)
            pages[name] = {
                "sections": [{".name": "main", ".type": "login", "enabled": "1",
                              "interface": "wan"}, {".name": "global", ".type": "global"}],
                "answers": {"luci.tidewell-autologin.status": read}}
            # Back online between rows: each outage is counted afresh.
            self.set_probe(204)
            wait(lambda s: s.startswith("外网正常（"))
        seen = run_views(pages)
        shown = seen["status"]
        for name, _, want, _ in harness.PORTAL_ROWS:
            with self.subTest(name):
                # Markup in an answer stays text: no element comes of it.
                self.assertEqual(seen["statusMarkup"][name], [])
                page = shown[name]
                self.assertIn("Running", page.splitlines())
                self.assertTrue(any(want(line) for line in page.splitlines()), page)
                self.assertNotIn("No login is set up yet: add one under Settings.", page)
                for secret in ("2209150318", PASSWORD, "Pw%20d", "%E5%AF%86"):
                    self.assertNotIn(secret, page)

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


DEB_ARCH = {"aarch64": "arm64", "arm": "armhf"}.get(ARCH)


@unittest.skipUnless(DEB_ARCH, "only the ARM programs have Debian packages")
class DebianPackageTest(unittest.TestCase):
    """The .deb for Debian on ARM boards: the static program in the amd64
    package's layout, with its units, installed into a throw-away root."""

    def setUp(self):
        self.deb = os.path.join(ROUTER, f"tidewell-autologin_{VERSION}_{DEB_ARCH}.deb")

    def test_lintian_finds_nothing_but_what_static_linking_means(self):
        p = subprocess.run(["lintian", "--pedantic", "--show-overrides", self.deb],
                           capture_output=True, text=True, timeout=300)
        print(p.stdout, end="")
        self.assertFalse([l for l in p.stdout.splitlines() if l[:2] in ("E:", "W:")], p.stdout)
        overridden = {l.split()[2] for l in p.stdout.splitlines() if l.startswith("O:")}
        self.assertLessEqual(overridden, {"statically-linked-binary", "embedded-library"})

    def test_installs_as_the_amd64_package_does(self):
        fields = subprocess.run(["dpkg-deb", "-f", self.deb], check=True, capture_output=True,
                                text=True).stdout
        self.assertIn(f"Architecture: {DEB_ARCH}\n", fields)
        self.assertNotIn("Depends:", fields)
        # Every folder readable by all: `dpkg-deb -x` lays the root entry's
        # mode on the folder it unpacks into.
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], check=True, capture_output=True,
                                 text=True).stdout.splitlines()
        folders = {l.split()[-1]: l.split()[0] for l in listing if l.startswith("d")}
        self.assertEqual(folders["./"], "drwxr-xr-x")
        self.assertEqual({m for m in folders.values()}, {"drwxr-xr-x"})
        linux_build = os.path.dirname(LINUX)
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as amd64:
            subprocess.run(["cmake", "--install", linux_build, "--prefix", "/usr"], check=True,
                           capture_output=True, env={**os.environ, "DESTDIR": amd64})
            admin = os.path.join(root, "var/lib/dpkg")
            for d in ("info", "updates"):
                os.makedirs(os.path.join(admin, d))
            open(os.path.join(admin, "status"), "w").close()

            def dpkg(*args):
                subprocess.run(["dpkg", f"--root={root}", "--force-script-chrootless",
                                "--log=/dev/null", *args], check=True, capture_output=True)

            dpkg("--add-architecture", DEB_ARCH)
            dpkg("-i", self.deb)
            files = lambda top: sorted(os.path.relpath(os.path.join(d, f), top)
                                       for d, _, fs in os.walk(top) for f in fs
                                       if not d.startswith(os.path.join(top, "var")))
            self.assertEqual([f for f in files(root) if "lintian" not in f], files(amd64))
            # The same hardened units, byte for byte.
            for unit in ("tidewell-autologin.service", "tidewell-autologin@.service"):
                self.assertEqual(read(os.path.join(root, "usr/lib/systemd/system", unit)),
                                 read(os.path.join(amd64, "usr/lib/systemd/system", unit)))
            program = os.path.join(root, "usr/bin", NAME)
            self.assertEqual(read(program), read(PROGRAM))
            mine = subprocess.run(emulated(program, NAME) + ["-help"], capture_output=True,
                                  env=harness.CLEAN_ENV, timeout=60)
            linux = subprocess.run([NAME, "-help"], executable=LINUX, capture_output=True,
                                   env=harness.CLEAN_ENV, timeout=30)
            self.assertEqual((mine.stdout, mine.stderr, mine.returncode),
                             (linux.stdout, linux.stderr, linux.returncode))
            checked = os.path.join(root, "tidewell-autologin.service")
            with open(os.path.join(root, "usr/lib/systemd/system/tidewell-autologin.service")) as f, \
                    open(checked, "w") as out:
                out.write(f.read().replace("ExecStart=/usr/bin/", f"ExecStart={root}/usr/bin/"))
            p = subprocess.run(["systemd-analyze", "verify", checked], capture_output=True,
                               text=True)
            self.assertEqual((p.returncode, p.stdout, p.stderr), (0, "", ""))
            dpkg("-P", "tidewell-autologin")
            self.assertFalse(os.path.exists(program))


class TwoWansTest(unittest.TestCase):
    """Two WANs with an account each, as the init script sets them up (run
    under BusyBox with procd's stand-ins, test_openwrt.Router), and the
    router program under emulation in the two folders it made, each bound
    to its network's device (harness.TwoLinks)."""

    def test_each_instance_logs_in_with_its_account_over_its_own_link(self):
        from test_openwrt import RUN_DIR, Router, instances
        links = TwoLinks()
        self.addCleanup(links.close)
        r = Router(self)
        for i, section in ((1, "main"), (2, "wan2")):
            r.interface("wan" if i == 1 else "wan2", f"10.9.{i}.100", f"twe{i}", TwoLinks.MACS[i])
            if i == 2:
                r.sh("uci set tidewell-autologin.wan2=login")
            r.uci_set(section, enabled="1", user=f"account{i}", password=PASSWORD,
                      interface="wan" if i == 1 else "wan2")
        started = instances(r.start())
        self.assertEqual(sorted(started), ["main", "wan2"])
        dirs = {}
        for i, section in ((1, "main"), (2, "wan2")):
            dirs[i] = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, dirs[i], True)
            p = subprocess.Popen(links.network(i, [sys.executable, harness.FAKE, dirs[i]]),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            self.addCleanup(p.wait)
            self.addCleanup(p.stdout.close)
            self.addCleanup(p.stdin.close)
            self.assertEqual(p.stdout.readline(), "ready\n")
            with open(os.path.join(dirs[i], "probe_status"), "w") as f:
                f.write("200")
        daemons = []
        for i, section in ((1, "main"), (2, "wan2")):
            folder = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, folder, True)
            shutil.copy(r.path(RUN_DIR[1:], section, "config.txt"), folder)
            env = dict(harness.CLEAN_ENV, **dict(v.split("=", 1)
                                                 for v in started[section]["env"]))
            # The status beside config.txt, where this test put it.
            self.assertEqual(env["TIDEWELL_STATUS_FILE"], f"{RUN_DIR}/{section}/status")
            env["TIDEWELL_STATUS_FILE"] = os.path.join(folder, "status")
            d = links.start([], folder, env=env, prefix=emulated(PROGRAM)[:-1], program=PROGRAM)
            self.addCleanup(d.stop)
            daemons.append((d, folder, section))
        for i, (d, folder, section) in enumerate(daemons, 1):
            # Each line of the system log that both share names its instance.
            tagged = "".join(f"[{section}] {line}\n" for line in (OUTAGE + PORTAL_OK).splitlines())
            d.wait_for(tagged, 60)
            self.assertNotIn("❌", d.stdout_text())
            with open(os.path.join(folder, "status")) as f:
                self.assertIn("kind=offline\n", f.read())
            with open(os.path.join(dirs[i], "events")) as f:
                logins = {e[len("portal "):] for e in f.read().splitlines()
                          if e.startswith("portal /")}
            self.assertEqual(logins, {expected_query(f"account{i}", f"10.9.{i}.100",
                                                     TwoLinks.MACS[i].replace(":", ""))})
            with open(os.path.join(dirs[i], "peers")) as f:
                self.assertEqual(set(f.read().splitlines()),
                                 {f"probe 10.9.{i}.100", f"portal 10.9.{i}.100"})


if __name__ == "__main__":
    if LINUX is None or ARCH not in EMULATOR:
        sys.exit("usage: test_router.py build/router/Tidewell_Net_AutoLogin-ARCH LINUX-PROGRAM")
    if EMULATOR[ARCH] and shutil.which(EMULATOR[ARCH]) is None:
        print(f"skipped: {EMULATOR[ARCH]} is missing (./scripts/setup.sh --tests installs it)")
        sys.exit(77)
    require_root()
    harness.main()
