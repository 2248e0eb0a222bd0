#!/usr/bin/env python3
"""test_windows_service.py PROGRAM.exe: the MSI built beside the Windows
program, installed under Wine in a fresh prefix inside a test namespace: the
service it registers, its log, its data folder, its uninstall."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import harness
from harness import NS_IP, FakeServerCase, TestNamespace, require_root
from test_config import DIGEST, FIRST_RUN, HINT
from test_watch import OUTAGE, PASSWORD, PORTAL_OK, expected_query
from wine import WINE, Wine, require_wine

ROOT = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
SERVICE = "Tidewell_Net_AutoLogin"
SERVICE_KEY = rf"HKLM\System\CurrentControlSet\Services\{SERVICE}"
STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d "


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"^project\([^)]* VERSION ([0-9.]+)", f.read(), re.M)[1]


def msi_path():
    """The MSI that ./build-windows.sh made beside the program."""
    return os.path.join(os.path.dirname(harness.binary()),
                        f"{SERVICE}-{project_version()}-x64.msi")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unstamped(log):
    """The log's lines without their time stamps, as the console shows them;
    fails on a line without one."""
    lines = log.splitlines(keepends=True)
    for line in lines:
        assert re.match(STAMP, line), f"no time stamp: {line!r}"
    return "".join(line[20:] for line in lines)


def msi_table(msi, table):
    out = subprocess.run(["msiinfo", "export", msi, table], check=True, capture_output=True,
                         text=True).stdout
    return [line.rstrip("\r").split("\t") for line in out.splitlines()[3:]]


class MsiTablesTest(unittest.TestCase):
    """What the MSI tells Windows, read from its tables: Wine carries out
    neither the recovery actions nor the account."""

    def test_service_account_start_and_recovery(self):
        msi = msi_path()
        service = msi_table(msi, "ServiceInstall")
        self.assertEqual([(r[1], r[3], r[4], r[8]) for r in service],
                         [(SERVICE, "16", "2", rf"NT SERVICE\{SERVICE}")])
        self.assertEqual(msi_table(msi, "MsiServiceConfigFailureActions"), [[
            "Recovery", SERVICE, "1", "86400", "", "", "1[~]1[~]1", "15000[~]15000[~]15000",
            "Daemon"]])
        # SERVICE_CONFIG_FAILURE_ACTIONS_FLAG on: a stop with an error of our
        # own (a bad config.txt, no network yet) is restarted too.
        self.assertEqual(msi_table(msi, "MsiServiceConfig"),
                         [["NonCrashFailures", SERVICE, "1", "4", "1", "Daemon"]])
        order = {r[0]: int(r[2]) for r in msi_table(msi, "InstallExecuteSequence")}
        self.assertLess(order["InstallServices"], order["MsiConfigureServices"])
        self.assertLess(order["MsiConfigureServices"], order["Configure"])
        self.assertLess(order["Configure"], order["StartServices"])
        self.assertLess(order["RemoveExistingProducts"], order["ProcessComponents"])
        helper = {r[0]: r for r in msi_table(msi, "CustomAction")}["Configure"]
        # An .exe of the package, deferred, as SYSTEM, its command line kept
        # out of logs.
        self.assertEqual(int(helper[1]), 18 | 0x400 | 0x800 | 0x2000)
        properties = {r[0]: r[1] for r in msi_table(msi, "Property")}
        self.assertEqual(properties["MsiHiddenProperties"], "PASSWORD")
        for name in ("USER", "PASSWORD", "NETTYPE", "STUDENTMODE", "ROUTERIP", "ROUTERMAC"):
            self.assertIn(name, properties["SecureCustomProperties"].split(";"))


class ServiceTest(FakeServerCase, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ns = TestNamespace()
        try:
            cls.wine = Wine(cls.ns, harness.binary(), prefix="wine-service-prefix")
            cls.wine.kill_server()
            shutil.rmtree(cls.wine.prefix, ignore_errors=True)  # a fresh prefix
            cls.wine.__enter__()
        except BaseException:
            cls.ns.close()
            raise
        drive = os.path.join(cls.wine.prefix, "drive_c")
        cls.data = os.path.join(drive, "ProgramData", SERVICE)
        cls.program = os.path.join(drive, "Program Files", SERVICE)

    @classmethod
    def tearDownClass(cls):
        cls.wine.__exit__(None, None, None)
        cls.ns.close()

    def tearDown(self):
        super().tearDown()
        if os.path.isdir(self.program):
            self.wine_tool("msiexec", "/x", windows_path(msi_path()), "/qn", check=False)
        shutil.rmtree(self.data, ignore_errors=True)

    def wine_tool(self, *argv, check=True):
        p = subprocess.run(self.ns.command([WINE, *argv]), env=self.wine.env, capture_output=True,
                           text=True, stdin=subprocess.DEVNULL, start_new_session=True,
                           timeout=120)
        if check and p.returncode != 0:
            raise AssertionError(f"{argv}: {p.returncode} {p.stdout} {p.stderr}")
        return p

    def install(self, *settings, msi=None):
        self.wine_tool("msiexec", "/i", windows_path(msi or msi_path()), *settings, "/qn",
                       "/l*v", r"C:\msi.log")

    def query(self):
        """(state, Win32 exit code, service-specific exit code)"""
        out = self.wine_tool("sc", "query", SERVICE).stdout
        fields = dict(re.findall(r"(STATE|WIN32_EXIT_CODE|SERVICE_EXIT_CODE)\s*:\s*(\d+)", out))
        return (int(fields["STATE"]), int(fields["WIN32_EXIT_CODE"]),
                int(fields["SERVICE_EXIT_CODE"]))

    def wait_state(self, state, seconds):
        deadline = time.monotonic() + seconds
        while self.query()[0] != state:
            if time.monotonic() > deadline:
                raise AssertionError(f"service not in state {state}: {self.query()}")
            time.sleep(0.1)

    def running(self):
        """Waits for RUNNING; starts the service where Wine did not keep
        the one that msiexec started."""
        try:
            self.wait_state(4, 5)
        except AssertionError:
            print("msiexec left the service stopped: sc start", file=sys.stderr)
            self.wine_tool("sc", "start", SERVICE)
            self.wait_state(4, 5)

    def log(self):
        with open(os.path.join(self.data, f"{SERVICE}.log"), encoding="utf-8") as f:
            return f.read()

    def wait_log(self, text, count, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if os.path.exists(os.path.join(self.data, f"{SERVICE}.log")) and \
                    unstamped(self.log()).count(text) >= count:
                return
            time.sleep(0.1)
        raise AssertionError(f"not {count} times {text!r} in the log")

    def service_processes(self):
        return harness.processes_of(os.path.join(self.program, f"{SERVICE}.exe"))

    def test_a_silent_install_with_settings_logs_in(self):
        self.start_servers()
        self.set_probe(200)
        self.install(f"USER=2209150318", f"PASSWORD={PASSWORD}", "NETTYPE=telecom",
                     "STUDENTMODE=0")
        with open(os.path.join(self.data, "config.txt"), "rb") as f:
            config = f.read()
        # The format the daemon reads: UTF-8 without a BOM, LF, the password intact.
        self.assertTrue(config.startswith("# 校园网登陆脚本信息设置".encode()))
        self.assertNotIn(b"\r", config)
        active = [l for l in config.decode().splitlines() if l and not l.startswith("#")]
        self.assertEqual(active, ["User=2209150318", f"Password={PASSWORD}", "Net_Type=telecom",
                                  "Student_Mode=0", "Router_IP=", "Router_MAC="])
        self.running()

        self.wait_log(PORTAL_OK, 2, 15)
        logins = {e[len("portal "):] for e in self.events() if e.startswith("portal /")}
        self.assertEqual(logins, {expected_query("2209150318%40telecom", NS_IP, "02abcdef1234")})
        log = unstamped(self.log())
        self.assertTrue(log.startswith(
            harness.BANNER + "✅ 配置加载成功！\n用户: 2209150318\n密码: ******\n运营商: telecom\n"
            "学生模式: false\n💻 使用本机模式进行认证\n"
            f"✅ 守护进程启动：认证IP={NS_IP} | 认证MAC=02:ab:cd:ef:12:34\n"
            + OUTAGE + PORTAL_OK), log)
        # (Windows also keeps it out of the installer's own log, as the MSI's
        # tables ask; Wine's msiexec does not.)
        self.assertNotIn(PASSWORD, self.log())

        # Only its own account, SYSTEM, Administrators and the installing
        # user: Wine keeps no access lists, but maps them to these bits.
        for path in (self.data, os.path.join(self.data, "config.txt")):
            self.assertEqual(os.stat(path).st_mode & 0o007, 0, path)

        registry = self.wine_tool("reg", "query", SERVICE_KEY).stdout
        self.assertRegex(registry, r"Start\s+REG_DWORD\s+0x2\b")
        self.assertRegex(registry, rf"ObjectName\s+REG_SZ\s+NT SERVICE\\{SERVICE}\b")
        self.assertRegex(registry, rf"ImagePath\s+REG_SZ\s+C:\\Program Files\\{SERVICE}\\{SERVICE}.exe")

        self.assertTrue(self.service_processes())
        start = time.monotonic()
        self.wine_tool("sc", "stop", SERVICE)
        self.wait_state(1, 2)
        while self.service_processes() and time.monotonic() - start < 2:
            time.sleep(0.05)
        took = time.monotonic() - start
        self.assertEqual(self.service_processes(), [])
        self.assertLess(took, 2)
        self.assertEqual(self.query(), (1, 0, 0))
        print(f"stopped in {took:.2f} s")

    def test_without_config_the_service_writes_the_template_and_stops(self):
        self.start_servers()
        self.install()
        self.wait_state(1, 10)
        # ERROR_SERVICE_SPECIFIC_ERROR with our exit status: the recovery
        # actions answer it.
        self.assertEqual(self.query(), (1, 1066, 1))
        with open(os.path.join(self.data, "config.txt"), "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), DIGEST)
        self.assertEqual(unstamped(self.log()), harness.BANNER + FIRST_RUN + HINT)

        # The user fills it in; the next start logs in.
        with open(os.path.join(self.data, "config.txt"), "r+", encoding="utf-8") as f:
            text = f.read().replace("\nUser=\n", "\nUser=2209150318\n")
            text = text.replace("\nPassword=\n", f"\nPassword={PASSWORD}\n")
            f.seek(0)
            f.write(text)
            f.truncate()
        self.set_probe(200)
        self.wine_tool("sc", "start", SERVICE)
        self.wait_log(PORTAL_OK, 1, 15)

        self.wine_tool("msiexec", "/x", windows_path(msi_path()), "/qn")
        self.assertNotEqual(self.wine_tool("reg", "query", SERVICE_KEY, check=False).returncode, 0)
        self.assertFalse(os.path.exists(self.program))
        self.assertEqual(self.service_processes(), [])
        # The settings and the log stay: the README says how to remove them.
        self.assertTrue(os.path.exists(os.path.join(self.data, "config.txt")))
        self.assertTrue(os.path.exists(os.path.join(self.data, f"{SERVICE}.log")))

    def test_an_upgrade_keeps_the_settings(self):
        newer = self.build_msi("1.0.99")
        self.start_servers()
        self.install("USER=2209150318", f"PASSWORD={PASSWORD}")
        self.running()
        with open(os.path.join(self.data, "config.txt"), "rb") as f:
            before = f.read()
        self.install(msi=newer)
        self.running()
        with open(os.path.join(self.data, "config.txt"), "rb") as f:
            self.assertEqual(f.read(), before)
        products = self.wine_tool(
            "reg", "query", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
            "/s").stdout
        self.assertEqual(re.findall(rf"DisplayName\s+REG_SZ\s+{SERVICE}\s*\n\s*DisplayVersion"
                                    r"\s+REG_SZ\s+(\S+)", products), ["1.0.99"], products)
        # Settings given with the upgrade replace those they name, and only those.
        self.install("NETTYPE=cmcc", msi=newer)
        with open(os.path.join(self.data, "config.txt"), "rb") as f:
            self.assertEqual(f.read(), before.replace(b"\nNet_Type=\n", b"\nNet_Type=cmcc\n"))
        self.wine_tool("msiexec", "/x", windows_path(newer), "/qn")
        self.assertFalse(os.path.exists(self.program))

    def build_msi(self, version):
        build = os.path.dirname(harness.binary())
        msi = os.path.join(build, f"{SERVICE}-{version}-x64.msi")
        self.addCleanup(lambda: os.path.exists(msi) and os.remove(msi))
        subprocess.run([os.path.join(ROOT, "packaging/windows/build-msi.sh"), build, version],
                       check=True, capture_output=True)
        return msi


if __name__ == "__main__":
    require_root()
    require_wine()
    if shutil.which("msiinfo") is None:
        print("skipped: msitools is missing (./scripts/setup.sh --tests installs it)")
        sys.exit(77)
    harness.main()
