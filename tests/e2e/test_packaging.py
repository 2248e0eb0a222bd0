#!/usr/bin/env python3
"""test_packaging.py PROGRAM BUILD-FOLDER: what users install. cmake --install
with --prefix and DESTDIR; the systemd unit (verified, its security rated,
its restart rules, and the installed program run the way the unit runs it,
inside a test namespace); the Debian package (lintian, its contents, an
install, remove and purge in a throw-away root, the same bytes from another
checkout); the shell scripts that ship (shellcheck)."""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import FakeServerCase, TestNamespace, require_root
from test_config import FIRST_RUN
from test_watch import OUTAGE, PASSWORD, PORTAL_OK, night_into_outage_folded

ROOT = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
BUILD = os.path.abspath(sys.argv.pop(2)) if len(sys.argv) > 2 else None
UNIT = "tidewell-autologin.service"
TEMPLATE = "tidewell-autologin@.service"  # a further account on another adapter
SERVICE_UID = 61999  # where systemd's dynamic users come from
WAIT_SETTINGS = "⏳ 等待设置：改好 config.txt 后会自动开始，不用重新启动。\n"
# What systemd hands a service of its own.
SERVICE_ENV = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
               "HOME": "/", "USER": "tidewell-autologin", "LOGNAME": "tidewell-autologin"}


def install(dest, prefix):
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                   capture_output=True, env={**os.environ, "DESTDIR": dest})


LIVE_TOOLS = ("systemctl", "deb-systemd-invoke", "deb-systemd-helper")


def fake_live_tools(folder, log):
    """Stand-ins for the tools that act on the running system, each noting
    its call in log; returns the folder to put first in PATH."""
    bin_dir = os.path.join(folder, "fake-bin")
    os.makedirs(bin_dir)
    for tool in LIVE_TOOLS:
        path = os.path.join(bin_dir, tool)
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\necho "{tool} $*" >> "{log}"\n')
        os.chmod(path, 0o755)
    return bin_dir


def as_if_systemd_runs(argv):
    """argv in a mount namespace of its own in which /run/systemd/system
    exists, as on a machine that runs systemd."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount -t tmpfs tidewell-run /run && mkdir -p /run/systemd/system && exec "$@"',
            "sh", *argv]


def read_unit(path):
    """A unit's settings by section. A setting given on several lines (a
    list: Environment=, SystemCallFilter=) has them joined by blanks; an
    empty one starts the list afresh, as systemd reads them."""
    unit, section = {}, None
    with open(path) as f:
        for raw in f:
            line = raw.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = unit.setdefault(line[1:-1], {})
                continue
            key, value = (part.strip() for part in line.split("=", 1))
            section[key] = f"{section[key]} {value}" if value and section.get(key) else value
    return unit


class InstallTest(unittest.TestCase):
    def test_every_file_in_its_place(self):
        with tempfile.TemporaryDirectory() as dest:
            install(dest, "/opt/tw")
            for path in ("bin/Tidewell_Net_AutoLogin", "share/doc/tidewell-autologin/README.md",
                         "share/doc/tidewell-autologin/copyright",
                         "share/man/man1/Tidewell_Net_AutoLogin.1.gz",
                         f"lib/systemd/system/{UNIT}", f"lib/systemd/system/{TEMPLATE}"):
                with self.subTest(path):
                    self.assertTrue(os.path.isfile(os.path.join(dest, "opt/tw", path)))
            unit = read_unit(os.path.join(dest, "opt/tw/lib/systemd/system", UNIT))
            self.assertEqual(unit["Service"]["ExecStart"], "/opt/tw/bin/Tidewell_Net_AutoLogin")


class UnitTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dest = tempfile.mkdtemp()
        install(cls.dest, "/usr")
        cls.path = os.path.join(cls.dest, "usr/lib/systemd/system", UNIT)
        cls.unit = read_unit(cls.path)
        # systemd-analyze looks for the program: point it at the installed copy.
        cls.checked = os.path.join(cls.dest, UNIT)
        with open(cls.path) as f, open(cls.checked, "w") as out:
            out.write(f.read().replace("ExecStart=/usr/bin/",
                                       f"ExecStart={cls.dest}/usr/bin/"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dest, True)

    def test_systemd_accepts_the_unit(self):
        p = subprocess.run(["systemd-analyze", "verify", self.checked], capture_output=True,
                           text=True)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, "", ""))

    def test_security_exposure_is_low(self):
        p = subprocess.run(["systemd-analyze", "security", "--offline=yes", self.checked],
                           capture_output=True, text=True)
        exposure = float(re.search(r"Overall exposure level for \S+: ([0-9.]+)", p.stdout)[1])
        print(f"systemd-analyze security: exposure {exposure}")
        self.assertLessEqual(exposure, 1.5)

    def test_the_template_for_further_adapters_is_the_same_unit_in_its_own_folder(self):
        template = read_unit(os.path.join(self.dest, "usr/lib/systemd/system", TEMPLATE))
        mine = {k: dict(v) for k, v in template.items()}
        theirs = {k: dict(v) for k, v in self.unit.items()}
        self.assertEqual(mine["Service"].pop("StateDirectory"), "tidewell-autologin-%i")
        self.assertEqual(mine["Service"].pop("WorkingDirectory"), "%S/tidewell-autologin-%i")
        for k in ("StateDirectory", "WorkingDirectory"):
            theirs["Service"].pop(k)
        self.assertIn("%i", mine["Unit"].pop("Description"))
        theirs["Unit"].pop("Description")
        self.assertEqual(mine, theirs)
        # An instance, as systemd reads it.
        instance = os.path.join(self.dest, "tidewell-autologin@eth1.service")
        with open(os.path.join(self.dest, "usr/lib/systemd/system", TEMPLATE)) as f, \
                open(instance, "w") as out:
            out.write(f.read().replace("ExecStart=/usr/bin/", f"ExecStart={self.dest}/usr/bin/"))
        p = subprocess.run(["systemd-analyze", "verify", instance], capture_output=True,
                           text=True)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, "", ""))

    def test_restarts_never_stop_and_never_flood(self):
        # A boot before the network, or a bad config.txt, ends the daemon
        # with 1: it must come back for ever, and at a pace a journal bears.
        unit, service = self.unit["Unit"], self.unit["Service"]
        self.assertEqual(unit["StartLimitIntervalSec"], "0")
        self.assertIn("network-online.target", unit["After"])
        self.assertIn("network-online.target", unit["Wants"])
        self.assertEqual(service["Restart"], "always")
        self.assertGreaterEqual(int(service["RestartSec"]), 10)

    def test_it_runs_without_root_in_its_own_folder(self):
        service = self.unit["Service"]
        self.assertEqual(service["DynamicUser"], "yes")
        self.assertEqual(service["StateDirectory"], "tidewell-autologin")
        self.assertEqual(service["StateDirectoryMode"], "0700")
        self.assertEqual(service["WorkingDirectory"], "%S/tidewell-autologin")
        self.assertEqual(service["RestrictAddressFamilies"], "AF_INET AF_INET6 AF_NETLINK AF_UNIX")


class RunAsTheUnitTest(FakeServerCase, unittest.TestCase):
    """The installed program as the unit starts it: a user of its own, the
    state folder (0700) as working directory, umask 077, systemd's
    environment; in a test namespace."""

    def setUp(self):
        super().setUp()
        self.dest = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dest, True)
        os.chmod(self.dest, 0o755)
        install(self.dest, "/usr")
        unit = read_unit(os.path.join(self.dest, "usr/lib/systemd/system", UNIT))["Service"]
        self.program = self.dest + unit["ExecStart"]
        self.state = os.path.join(self.dest, "var/lib/tidewell-autologin")
        os.makedirs(self.state)
        os.chown(self.state, SERVICE_UID, SERVICE_UID)
        os.chmod(self.state, int(unit["StateDirectoryMode"], 8))
        self.umask = int(unit["UMask"], 8)
        self.unit_env = dict(v.split("=", 1) for v in unit["Environment"].split())

    def start_service(self, ns, zone=None):
        # The user and the umask are taken inside the namespace, after `ip
        # netns exec` (which needs root).
        as_service = (shutil.which("setpriv"), f"--reuid={SERVICE_UID}", f"--regid={SERVICE_UID}",
                      "--clear-groups", "/bin/sh", "-c", f"umask {self.umask:03o} && exec \"$0\"")
        env = {**SERVICE_ENV, **self.unit_env, **({"TZ": zone} if zone else {})}
        self.daemon = ns.start([], self.state, env=env, prefix=as_service, program=self.program)
        return self.daemon

    def test_first_start_writes_the_template_waits_then_logs_in(self):
        self.ns = TestNamespace()
        self.addCleanup(self.ns.close)
        self.start_servers()
        self.set_probe(200)
        d = self.start_service(self.ns)
        d.wait_for(FIRST_RUN + WAIT_SETTINGS, 10)
        config = os.path.join(self.state, "config.txt")
        st = os.stat(config)
        self.assertEqual((st.st_uid, st.st_mode & 0o777), (SERVICE_UID, 0o600))
        # It waits, running, and says so once.
        d.pump(2.5)
        self.assertIsNone(d.proc.poll())
        self.assertEqual(d.stdout_text(), harness.BANNER + FIRST_RUN + WAIT_SETTINGS)
        # The user fills it in, in place, as root; no restart is needed.
        with open(config, "r+", encoding="utf-8") as f:
            text = f.read().replace("\nUser=\n", "\nUser=2209150318\n")
            text = text.replace("\nPassword=\n", "\nPassword=Sample-Passw0rd\n")
            f.seek(0)
            f.write(text)
            f.truncate()
        d.wait_for(OUTAGE + PORTAL_OK, 10)
        self.assertIn("\n✅ 配置加载成功！\n", d.stdout_text())
        self.assertEqual(d.stderr_text(), "")

    def test_a_night_and_an_outage_reach_the_journal_folded(self):
        # A weekday 05:59:00 as the service starts: a minute of the quiet
        # window, then a minute of outage, then the stop.
        self.assertEqual(self.unit_env, {"TIDEWELL_FOLD_REPEATS": "1", "TIDEWELL_UNIT": "%n",
                                         "TIDEWELL_FOLLOW_NETWORK": "1", "TIDEWELL_WAIT": "1"})
        self.ns = TestNamespace()
        self.addCleanup(self.ns.close)
        with open(os.path.join(self.state, "config.txt"), "w") as f:
            f.write(f"User=2209150318\nPassword={PASSWORD}\nStudent_Mode=1\n")
        os.chown(os.path.join(self.state, "config.txt"), SERVICE_UID, SERVICE_UID)
        self.start_servers()
        self.set_probe(200)
        d = self.start_service(self.ns, zone=harness.zone_where_it_is(5, 59, 0))
        night_into_outage_folded(self, d)

    def test_no_network_at_start_waits_for_it(self):
        self.ns = TestNamespace()
        self.addCleanup(self.ns.close)
        self.ns.ip("route", "del", "default")
        with open(os.path.join(self.state, "config.txt"), "w") as f:
            f.write("User=u\nPassword=p\n")
        os.chown(os.path.join(self.state, "config.txt"), SERVICE_UID, SERVICE_UID)
        d = self.start_service(self.ns)
        d.wait_for("💻 使用本机模式进行认证\n"
                   "❌ 获取本机IP失败: connect udp 223.5.5.5:80: Network is unreachable\n"
                   "⏳ 等待网络：连上之后会自动开始，不用重新启动。\n", 10)
        d.pump(2.5)
        self.assertIsNone(d.proc.poll())
        self.ns.ip("route", "add", "default", "dev", "twe0", "src", harness.NS_IP)
        d.wait_for("✅ 守护进程启动：认证IP=10.9.1.100 | 认证MAC=02:ab:cd:ef:12:34\n", 10)
        before = d.stdout_text().split("✅ 守护进程启动")[0]
        self.assertEqual(before.count("❌"), 1, before)


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        built = subprocess.run([os.path.join(ROOT, "packaging/build-deb.sh")], check=True,
                               capture_output=True, text=True)
        cls.deb = built.stdout.strip().splitlines()[-1]

    def test_name_and_dependencies(self):
        self.assertEqual(os.path.basename(self.deb), f"tidewell-autologin_{harness.VERSION}_amd64.deb")
        depends = subprocess.run(["dpkg-deb", "-f", self.deb, "Depends"], check=True,
                                 capture_output=True, text=True).stdout
        # Computed by dpkg-shlibdeps from what the program links.
        for lib in ("libc6", "libcurl4", "libstdc++6", "zlib1g"):
            self.assertIn(lib + " (>= ", depends)

    def test_another_checkout_at_another_time_makes_the_same_bytes(self):
        # Another folder, another umask, time zone and locale, started from
        # elsewhere, a while later; the same sources and the same commit time.
        epoch = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"],
                               capture_output=True, text=True).stdout.strip()
        if not epoch:
            self.skipTest("not a git checkout")
        with tempfile.TemporaryDirectory() as copy:
            tree = subprocess.run(["tar", "-C", ROOT, "--exclude=./build", "--exclude=./.git",
                                   "-cf", "-", "."], check=True, capture_output=True).stdout
            subprocess.run(["tar", "-C", copy, "-xf", "-"], input=tree, check=True)
            built = subprocess.run(
                ["sh", "-c", 'umask 002 && exec "$0"', os.path.join(copy, "packaging/build-deb.sh")],
                check=True, capture_output=True, text=True, cwd="/",
                env={**os.environ, "SOURCE_DATE_EPOCH": epoch, "TZ": "Asia/Shanghai",
                     "LC_ALL": "C", "LANG": "zh_CN.UTF-8"})
            again = built.stdout.strip().splitlines()[-1]
            with open(self.deb, "rb") as a, open(again, "rb") as b:
                self.assertTrue(a.read() == b.read(), "the two packages differ")

    def test_lintian_finds_no_error_or_warning(self):
        p = subprocess.run(["lintian", "--pedantic", self.deb], capture_output=True, text=True)
        print(p.stdout, end="")
        self.assertFalse([l for l in p.stdout.splitlines() if l[:2] in ("E:", "W:")], p.stdout)

    def test_contents(self):
        listing = subprocess.run(["dpkg-deb", "--contents", self.deb], check=True,
                                 capture_output=True, text=True).stdout
        files = {line.split()[-1] for line in listing.splitlines() if line.startswith("-")}
        self.assertEqual(files, {
            "./usr/bin/Tidewell_Net_AutoLogin",
            f"./usr/lib/systemd/system/{UNIT}",
            f"./usr/lib/systemd/system/{TEMPLATE}",
            "./usr/share/doc/tidewell-autologin/README.md",
            "./usr/share/doc/tidewell-autologin/changelog.gz",
            "./usr/share/doc/tidewell-autologin/copyright",
            "./usr/share/man/man1/Tidewell_Net_AutoLogin.1.gz",
        })

    def test_install_remove_and_purge_in_a_throw_away_root(self):
        # On a machine that runs systemd, even with the package installed,
        # none of this may touch the machine's own services.
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as tools:
            admin = os.path.join(root, "var/lib/dpkg")
            os.makedirs(os.path.join(admin, "info"))
            os.makedirs(os.path.join(admin, "updates"))
            open(os.path.join(admin, "status"), "w").close()
            calls = os.path.join(tools, "calls")
            env = {**os.environ, "PATH": fake_live_tools(tools, calls) + ":" + os.environ["PATH"]}

            def dpkg(*args):
                subprocess.run(as_if_systemd_runs(
                    ["dpkg", f"--root={root}", "--force-script-chrootless", "--force-depends",
                     "--log=/dev/null", *args]), check=True, capture_output=True, env=env)

            def live_calls():
                try:
                    with open(calls) as f:
                        return f.read().splitlines()
                except FileNotFoundError:
                    return []

            # The stand-ins are seen where the scripts do act: the running system.
            subprocess.run(as_if_systemd_runs(
                ["sh", os.path.join(ROOT, "packaging/debian/postinst"), "configure", "0.9"]),
                check=True, capture_output=True, env={**env, "DPKG_ROOT": ""})
            self.assertEqual(live_calls(), [
                "systemctl --system daemon-reload",
                "deb-systemd-invoke try-restart tidewell-autologin.service "
                "tidewell-autologin@*.service"])
            os.remove(calls)

            dpkg("-i", self.deb)
            dpkg("-i", self.deb)  # an upgrade, which restarts a running service
            unit = read_unit(os.path.join(root, "usr/lib/systemd/system", UNIT))
            self.assertEqual(unit["Service"]["ExecStart"], "/usr/bin/Tidewell_Net_AutoLogin")
            self.assertTrue(os.access(os.path.join(root, "usr/bin/Tidewell_Net_AutoLogin"),
                                      os.X_OK))
            # What the service made: its folder, and the user's config.txt.
            state = os.path.join(root, "var/lib/private/tidewell-autologin")
            os.makedirs(state)
            os.symlink("private/tidewell-autologin", os.path.join(root, "var/lib/tidewell-autologin"))
            with open(os.path.join(state, "config.txt"), "w") as f:
                f.write("User=u\nPassword=p\n")
            # And an instance's, for a second adapter.
            second = os.path.join(root, "var/lib/private/tidewell-autologin-eth1")
            os.makedirs(second)
            os.symlink("private/tidewell-autologin-eth1",
                       os.path.join(root, "var/lib/tidewell-autologin-eth1"))
            wants = os.path.join(root, "etc/systemd/system/multi-user.target.wants")
            os.makedirs(wants)
            os.symlink(f"/usr/lib/systemd/system/{TEMPLATE}",
                       os.path.join(wants, "tidewell-autologin@eth1.service"))
            dpkg("-r", "tidewell-autologin")
            self.assertFalse(os.path.exists(os.path.join(root, "usr/bin/Tidewell_Net_AutoLogin")))
            self.assertTrue(os.path.exists(os.path.join(state, "config.txt")))
            dpkg("-P", "tidewell-autologin")
            self.assertFalse(os.path.exists(state))
            self.assertFalse(os.path.exists(second))
            self.assertEqual(os.listdir(wants), [])
            self.assertFalse(os.path.lexists(os.path.join(root, "var/lib/tidewell-autologin")))
            self.assertEqual(live_calls(), [])


class OpenWrtTest(unittest.TestCase):
    def test_the_settings_survive_upgrades(self):
        with open(os.path.join(ROOT, "packaging/openwrt/Makefile")) as f:
            block = re.search(r"^define Package/tidewell-autologin/conffiles\n(.*?)^endef$",
                              f.read(), re.M | re.S)
        self.assertIsNotNone(block)
        self.assertEqual(block[1].split(), ["/etc/config/tidewell-autologin"])


    def test_every_package_states_the_projects_version(self):
        for name in ("packaging/openwrt/Makefile", "packaging/openwrt/luci/Makefile"):
            with open(os.path.join(ROOT, name)) as f:
                self.assertEqual(re.findall(r"^PKG_VERSION:=(.*)$", f.read(), re.M),
                                 [harness.VERSION], name)
        with open(os.path.join(ROOT, "packaging/debian/changelog")) as f:
            self.assertTrue(f.readline().startswith(f"tidewell-autologin ({harness.VERSION}) "))


class RouterBuildTest(unittest.TestCase):
    def test_sha256sums_lists_exactly_what_this_run_made(self):
        # Files of an earlier run of other targets lie beside this run's.
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "build/router")
            os.makedirs(os.path.join(out, "logs"))
            shutil.copy(os.path.join(ROOT, "CMakeLists.txt"), tmp)
            for name in ("Tidewell_Net_AutoLogin-arm", "Tidewell_Net_AutoLogin-x86_64",
                         "tidewell-autologin_9_arm.tar.gz", "tidewell-autologin_9_x86_64.tar.gz"):
                with open(os.path.join(out, name), "w") as f:
                    f.write(name)
            script = (f'root="$1"; . "{ROOT}/packaging/router/common.sh"; '
                      f'. "{ROOT}/packaging/router/archive.sh"; name=arm; '
                      ': > "$out/logs/arm.made"; made Tidewell_Net_AutoLogin-arm; '
                      'made tidewell-autologin_9_arm.tar.gz; write_checksums arm')
            subprocess.run(["bash", "-c", script, "bash", tmp], check=True, capture_output=True)
            with open(os.path.join(out, "SHA256SUMS")) as f:
                listed = [line.split("  ")[1] for line in f.read().splitlines()]
        self.assertEqual(listed, ["Tidewell_Net_AutoLogin-arm", "tidewell-autologin_9_arm.tar.gz"])


# The folders of src/, which an include names first.
SOURCE_FOLDERS = {d for d in os.listdir(os.path.join(ROOT, "src"))
                  if os.path.isdir(os.path.join(ROOT, "src", d))}


def project_includes(text):
    """The project's headers a source includes, however it spells the
    directive: "…" or <…>, blanks after the # or before the name."""
    found = []
    for quote, header in re.findall(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]', text, re.M):
        top = header.split("/")[0] if "/" in header else None
        if quote == '"' or top in SOURCE_FOLDERS:
            found.append(header)
    return found


class LayersTest(unittest.TestCase):
    def test_includes_are_found_however_they_are_spelled(self):
        text = ('#include "util/text.h"\n#  include "main/startup.h"\n#include <setup/form.h>\n'
                '\t#\tinclude\t"status/status.h"\n#include <string>\n#include <windows.h>\n'
                '// #include "tray/tray.h" in a comment is not one\n')
        self.assertEqual(project_includes(text), ["util/text.h", "main/startup.h", "setup/form.h",
                                                  "status/status.h"])

    def test_each_layer_includes_only_what_lies_below_it(self):
        """src/util at the bottom, src/platform on it (what talks to the
        system), everything else above: what decides lives above the
        platform, never in it. Tests may use the tests' helpers."""
        below = {"util": {"util"}, "platform": {"platform", "util"}}
        wrong = []
        for layer, allowed in below.items():
            folder = os.path.join(ROOT, "src", layer)
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    for header in project_includes(f.read()):
                        top = header.split("/")[0] if "/" in header else None
                        if top is None and name.endswith("_test.cc"):
                            continue  # tests/: loopback_server.h, test_env.h
                        if top not in allowed:
                            wrong.append(f"src/{layer}/{name}: {header}")
        self.assertEqual(wrong, [])


class ShellScriptTest(unittest.TestCase):
    def test_shellcheck(self):
        scripts = ["run.sh", "test.sh", "release.sh", "build-windows.sh", "scripts/setup.sh",
                   "packaging/build-deb.sh", "packaging/debian/postinst", "packaging/debian/prerm",
                   "packaging/debian/postrm", "packaging/openwrt/files/tidewell-autologin.init",
                   "packaging/windows/build-msi.sh", "build-router.sh",
                   "packaging/router/build-deps.sh", "packaging/router/postinst",
                   "packaging/router/prerm", "packaging/router/install.sh",
                   "packaging/router/scan.sh", "packaging/router/fetch.sh",
                   *(f"packaging/router/{part}.sh" for part in (
                       "common", "toolchain", "sources", "libraries", "program", "packages",
                       "archive", "debian")),
                   "tests/offline/run.sh",
                   "packaging/openwrt/files/tidewell-autologin.run",
                   "packaging/openwrt/files/tidewell-autologin.defaults",
                   "packaging/openwrt/files/tidewell-autologin.ntp",
                   "packaging/openwrt/luci/root/usr/libexec/rpcd/luci.tidewell-autologin",
                   "packaging/router/luci-postinst", "packaging/container/build.sh",
                   *(f"packaging/router/apk-daemon-{s}" for s in (
                       "post-install", "post-upgrade", "pre-deinstall"))]
        p = subprocess.run(["shellcheck", "-x", *scripts], cwd=ROOT, capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stdout), (0, ""))


if __name__ == "__main__":
    require_root()
    if BUILD is None:
        sys.exit("usage: test_packaging.py PROGRAM BUILD-FOLDER")
    harness.main()
