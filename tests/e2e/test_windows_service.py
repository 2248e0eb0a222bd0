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
import tempfile
import time
import unittest

import harness
from harness import NS_IP, FakeServerCase, TestNamespace, require_root
from test_config import ACCOUNT, DIGEST, HINT
from test_watch import OUTAGE, PASSWORD, PORTAL_OK, expected_query
from wine import Wine, require_wine

ROOT = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
SERVICE = "Tidewell_Net_AutoLogin"
SERVICE_KEY = rf"HKLM\System\CurrentControlSet\Services\{SERVICE}"
STATUS_KEY = rf"HKLM\SOFTWARE\{SERVICE}\Status"
EVENT_KEY = rf"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\{SERVICE}"
EDITOR = f"{SERVICE}_edit.exe"
SETTINGS = f"{SERVICE}_settings.exe"
TRAY = f"{SERVICE}_tray.exe"
DRIVER = os.path.join(os.path.dirname(harness.binary()), "tidewell_gui_driver.exe")
STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d "


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"^project\([^)]* VERSION ([0-9.]+)", f.read(), re.M)[1]


def newer_version():
    """A version above this one, for upgrade tests."""
    major, minor, patch = project_version().split(".")
    return f"{major}.{minor}.{int(patch) + 99}"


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


def files_in(folder):
    """The regular files directly in `folder`, with their bytes."""
    out = {}
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


def msi_table(msi, table):
    out = subprocess.run(["msiinfo", "export", msi, table], check=True, capture_output=True,
                         text=True).stdout
    return [line.rstrip("\r").split("\t") for line in out.splitlines()[3:]]


class MsiTablesTest(unittest.TestCase):
    """What the MSI tells Windows, read from its tables: Wine carries out
    neither the account nor the elevation the Start menu's editor asks for."""

    def test_service_account_start_and_helpers(self):
        msi = msi_path()
        service = msi_table(msi, "ServiceInstall")
        self.assertEqual([(r[1], r[3], r[4], r[8]) for r in service],
                         [(SERVICE, "16", "2", rf"NT SERVICE\{SERVICE}")])
        # Stopped and removed by the installer, never started or waited for
        # there: the helper starts it, and a service that stops at once (no
        # settings yet, no network) cannot undo the install.
        [control] = msi_table(msi, "ServiceControl")
        self.assertEqual(int(control[2]) & (0x1 | 0x10), 0, control)
        # Recovery is the helper's (ChangeServiceConfig2W): no Windows
        # Installer 5 tables that run only at the next boot, if at all.
        tables = subprocess.run(["msiinfo", "tables", msi], check=True, capture_output=True,
                                text=True).stdout.split()
        self.assertNotIn("MsiServiceConfigFailureActions", tables)
        self.assertNotIn("MsiConfigureServices",
                         [r[0] for r in msi_table(msi, "InstallExecuteSequence")])
        order = {r[0]: (int(r[2]), r[1]) for r in msi_table(msi, "InstallExecuteSequence")}
        self.assertLess(order["InstallServices"][0], order["Configure"][0])
        self.assertLess(order["RemoveExistingProducts"][0], order["ProcessComponents"][0])
        # Settings on a first install or a major upgrade only: on Windows
        # every maintenance run counts as AdminUser, whoever starts it.
        self.assertEqual(order["Configure"][1], "NOT REMOVE AND NOT Installed")
        self.assertEqual(order["ConfigureWithoutSettings"][1], "NOT REMOVE AND Installed")
        # The settings window at the end of an install with a window: through
        # the helper (which asks Windows to elevate it), waiting for nothing.
        self.assertEqual(order["OpenSettings"], (6700, "NOT Installed AND UILevel >= 4"))
        self.assertGreater(order["OpenSettings"][0], order["InstallFinalize"][0])
        actions = {r[0]: r for r in msi_table(msi, "CustomAction")}
        # An .exe of the package, deferred, as SYSTEM; the one with settings
        # keeps its command line out of logs.
        self.assertEqual(int(actions["Configure"][1]), 18 | 0x400 | 0x800 | 0x2000)
        self.assertEqual(int(actions["ConfigureWithoutSettings"][1]), 18 | 0x400 | 0x800)
        self.assertEqual((int(actions["OpenSettings"][1]), actions["OpenSettings"][3]),
                         (18 | 0x40 | 0x80, "open-settings"))
        self.assertNotIn("[", actions["ConfigureWithoutSettings"][3])
        self.assertNotIn("INSTALLER", actions["Configure"][3])
        properties = {r[0]: r[1] for r in msi_table(msi, "Property")}
        self.assertEqual(properties["MsiHiddenProperties"], "PASSWORD")
        for name in ("USER", "PASSWORD", "NETTYPE", "STUDENTMODE", "ROUTERIP", "ROUTERMAC"):
            self.assertIn(name, properties["SecureCustomProperties"].split(";"))
        # A newer build of this very version replaces the installed one.
        upgrade = [r for r in msi_table(msi, "Upgrade") if r[6] == "WIX_UPGRADE_DETECTED"]
        self.assertEqual([(r[2], int(r[4]) & 0x200) for r in upgrade],
                         [(project_version(), 0x200)])
        # The Start menu, in Chinese: the settings window, and the files
        # through the elevated editor. The database's code page is one
        # Windows Installer has for Chinese (it has none for UTF-8).
        shortcuts = {r[2]: (r[4], r[5]) for r in msi_table(msi, "Shortcut")}
        self.assertEqual(shortcuts, {"SETTINGS|设置": ("[INSTALLDIR]" + SETTINGS, ""),
                                     "EDITCONF|编辑 config.txt": ("[INSTALLDIR]" + EDITOR, "config"),
                                     "VIEWLOG|查看日志": ("[INSTALLDIR]" + EDITOR, "log")})
        # The window and the editor ask Windows for elevation (UAC, which
        # Wine does not show); the window draws itself for each monitor's DPI.
        for exe, wants in ((SETTINGS, (b"requireAdministrator", b"PerMonitorV2")),
                           (EDITOR, (b"requireAdministrator",))):
            with open(os.path.join(os.path.dirname(harness.binary()), exe), "rb") as f:
                program = f.read()
            for want in wants:
                self.assertIn(want, program, exe)
        codepage = subprocess.run(["msiinfo", "export", msi, "_ForceCodepage"], check=True,
                                  capture_output=True, text=True).stdout.split()
        self.assertEqual(codepage[0], "936")
        # An older version refuses to go over a newer one, and says so.
        [launch] = msi_table(msi, "LaunchCondition")
        self.assertEqual(launch[0], "NOT WIX_DOWNGRADE_DETECTED")
        self.assertTrue(launch[1].startswith("已经安装了更新版本的 Tidewell_Net_AutoLogin"), launch)
        downgrade = [r for r in msi_table(msi, "Upgrade") if r[6] == "WIX_DOWNGRADE_DETECTED"]
        self.assertEqual([(r[1], int(r[4]) & 0x2) for r in downgrade], [(project_version(), 0x2)])


def build_msi_in(folder, version, build_id, **env):
    """An MSI of `version` for build `build_id`, made in `folder` from the
    test build's programs, copied there anew (their times the copy's)."""
    build = os.path.dirname(harness.binary())
    for exe in (f"{SERVICE}.exe", f"{SERVICE}_setup.exe", EDITOR, SETTINGS, TRAY):
        shutil.copy(os.path.join(build, exe), folder)
    subprocess.run([os.path.join(ROOT, "packaging/windows/build-msi.sh"), folder, version],
                   check=True, capture_output=True,
                   env={**os.environ, "TIDEWELL_BUILD_ID": build_id, **env})
    return os.path.join(folder, f"{SERVICE}-{version}-x64.msi")


class MsiBuildTest(unittest.TestCase):
    def test_one_build_gives_the_same_bytes_and_codes_of_its_own(self):
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work, True)
        msis = []
        for i, (umask, zone) in enumerate(((0o022, "UTC"), (0o002, "Asia/Shanghai"))):
            folder = os.path.join(work, str(i))
            os.mkdir(folder)
            old = os.umask(umask)
            try:
                msis.append(build_msi_in(folder, project_version(), "a-commit", TZ=zone,
                                         LC_ALL="C", SOURCE_DATE_EPOCH="1767225600"))
            finally:
                os.umask(old)
            time.sleep(2.1)  # wixl's own times are whole seconds
        with open(msis[0], "rb") as a, open(msis[1], "rb") as b:
            self.assertTrue(a.read() == b.read(), "two builds differ")
        summary = subprocess.run(["msiinfo", "suminfo", msis[0]], check=True,
                                 capture_output=True, text=True, env={**os.environ, "TZ": "UTC"})
        self.assertIn("Created: Thu Jan  1 00:00:00 2026", summary.stdout)
        self.assertIn("Last saved: Thu Jan  1 00:00:00 2026", summary.stdout)
        codes = lambda msi: (
            {r[0]: r[1] for r in msi_table(msi, "Property")}["ProductCode"],
            re.search(r"Revision number \(UUID\): (\S+)", subprocess.run(
                ["msiinfo", "suminfo", msi], check=True, capture_output=True,
                text=True).stdout).group(1))
        product, package = codes(msis[0])
        self.assertNotEqual(product, package)
        # Another build of the same version is another product: it replaces
        # the one installed instead of being refused as "another version".
        other = os.path.join(work, "other")
        os.mkdir(other)
        other_product, other_package = codes(build_msi_in(other, project_version(), "another"))
        self.assertNotEqual(other_product, product)
        self.assertNotEqual(other_package, package)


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
        if os.path.islink(self.data) or os.path.isfile(self.data):
            os.unlink(self.data)
        shutil.rmtree(self.data, ignore_errors=True)

    def wine_tool(self, *argv, check=True):
        p = self.wine.call(*argv, text=True)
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

        # Turn after turn the same outage and answer: the log shows them
        # once (and counts them when they end).
        self.wait_log(PORTAL_OK, 1, 15)
        deadline = time.monotonic() + 15
        while sum(e.startswith("portal /") for e in self.events()) < 2:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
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

        # (The folder's access list is for SYSTEM, Administrators and the
        # service alone; Wine keeps no access lists, and shows one without
        # its own user as the folder's old mode: the unit tests hold the
        # list itself.)

        events = self.wine_tool("reg", "query", EVENT_KEY).stdout
        self.assertRegex(events, rf"EventMessageFile\s+REG_SZ\s+C:\\Program Files\\{SERVICE}"
                                 rf"\\{SERVICE}.exe")
        self.assertRegex(events, r"TypesSupported\s+REG_DWORD\s+0x7\b")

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

    def wait_login(self, ip, mac, seconds):
        want = expected_query("2209150318", ip, mac.replace(":", "").lower())
        deadline = time.monotonic() + seconds
        while f"portal {want}" not in self.events():
            self.assertLess(time.monotonic(), deadline,
                            f"no login with {ip} {mac}: {unstamped(self.log())[-1500:]}")
            time.sleep(0.2)

    def test_the_service_follows_the_laptop_to_another_network(self):
        """Local mode: the routed address moves to another adapter (another
        network), then changes there (a new lease); the service logs in with
        the new pair each time, in the same process, and says so."""
        other = "02:00:00:00:00:77"
        self.ns.add_interface("twe2", 70, other)

        def back():
            self.ns.ip("link", "del", "twe2")
            self.ns.ip("addr", "replace", NS_IP + "/24", "dev", "twe0")
            self.ns.ip("route", "replace", "default", "dev", "twe0", "src", NS_IP)
        self.addCleanup(back)
        self.start_servers()
        self.set_probe(200)  # an outage throughout: every turn logs in
        self.install("USER=2209150318", f"PASSWORD={PASSWORD}")
        self.running()
        [pid] = self.service_processes()
        self.wait_login(NS_IP, "02:ab:cd:ef:12:34", 20)

        self.ns.ip("addr", "del", NS_IP + "/24", "dev", "twe0")
        self.ns.ip("addr", "add", NS_IP + "/24", "dev", "twe2")
        self.ns.ip("route", "replace", "default", "dev", "twe2", "src", NS_IP)
        start = time.monotonic()
        self.wait_login(NS_IP, other, 20)
        print(f"logged in with the other adapter's MAC {time.monotonic() - start:.1f} s after "
              "the move", file=sys.stderr)
        self.wait_log(f"🔄 网络有变化，改用 认证IP={NS_IP} | 认证MAC={other}\n", 1, 5)

        self.ns.ip("addr", "del", NS_IP + "/24", "dev", "twe2")
        self.ns.ip("addr", "add", "10.9.1.101/24", "dev", "twe2")
        self.ns.ip("route", "replace", "default", "dev", "twe2", "src", "10.9.1.101")
        self.wait_login("10.9.1.101", other, 20)
        self.assertIn("ip=10.9.1.101\n", self.published())
        self.assertEqual(self.service_processes(), [pid])
        self.assertEqual(unstamped(self.log()).count("✅ 守护进程启动"), 1)

    def test_without_settings_the_service_waits_and_starts_on_a_good_file(self):
        self.start_servers()
        self.set_probe(200)
        self.install()
        self.running()
        with open(os.path.join(self.data, "config.txt"), "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), DIGEST)
        [pid] = self.service_processes()
        # A minute on: still running, the same process, one line saying what
        # to do (no restart every 15 seconds, no line or event each time).
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            self.assertEqual(self.query()[0], 4)
            time.sleep(1)
        self.assertEqual(self.service_processes(), [pid])
        self.assertEqual(unstamped(self.log()).split("\n")[1:],
                         ["❌ 错误: 请在 'config.txt' 中填写用户名和密码",
                          "⏳ 等待设置：请在“开始”菜单打开 Tidewell_Net_AutoLogin 的“设置”填写并保存"
                          "（或改好 config.txt），服务会自动开始，不用重新启动。", ""])
        self.assertEqual(self.events(), [])
        self.assertIn("kind=waiting\n", self.published())

        # A file that is still wrong is said once more; a good one starts
        # the daemon at once, in the same process.
        self.write_config("User=2209150318\nPassword=x\nNet_Type=ctcc\n")
        self.wait_log("当前值: ctcc", 1, 5)
        start = time.monotonic()
        self.write_config(f"User=2209150318\nPassword={PASSWORD}\n")
        self.wait_log(PORTAL_OK, 1, 5)
        print(f"logged in {time.monotonic() - start:.1f} s after the good file")
        self.assertEqual(self.service_processes(), [pid])

        self.assertIn("kind=offline\n", self.published())
        # config.txt gone: the service waits for one, and makes none itself.
        os.remove(os.path.join(self.data, "config.txt"))
        self.wine_tool("sc", "stop", SERVICE)
        self.wait_state(1, 10)
        self.wine_tool("sc", "start", SERVICE)
        self.wait_log("❌ 错误: 未找到配置文件 'config.txt'，请先填写上网信息", 1, 10)
        self.assertIn("kind=waiting\n", self.published())
        self.assertFalse(os.path.exists(os.path.join(self.data, "config.txt")))
        self.write_config(f"User=2209150318\nPassword={PASSWORD}\n")
        self.wait_log(PORTAL_OK, 2, 10)
        self.wine_tool("msiexec", "/x", windows_path(msi_path()), "/qn")
        self.assertNotEqual(self.wine_tool("reg", "query", SERVICE_KEY, check=False).returncode, 0)
        self.assertNotEqual(self.wine_tool("reg", "query", STATUS_KEY, check=False).returncode, 0)
        self.assertFalse(os.path.exists(self.program))
        self.assertEqual(self.service_processes(), [])
        # The settings and the log stay: the README says how to remove them.
        self.assertTrue(os.path.exists(os.path.join(self.data, "config.txt")))
        self.assertTrue(os.path.exists(os.path.join(self.data, f"{SERVICE}.log")))

    def published(self):
        """The status the service published for every user, as `reg` shows it."""
        return self.wine_tool("reg", "query", STATUS_KEY, "/v", "Status").stdout.replace("\r", "")

    def write_config(self, text):
        """config.txt written in place, as an editor does."""
        with open(os.path.join(self.data, "config.txt"), "w", encoding="utf-8") as f:
            f.write(text)

    def test_the_service_never_makes_its_folder(self):
        # Made by the service, the folder could hold what a user planted
        # under its name: only the installer makes it.
        self.install()
        self.running()
        self.wine_tool("sc", "stop", SERVICE)
        self.wait_state(1, 10)
        shutil.rmtree(self.data)
        self.wine_tool("sc", "start", SERVICE, check=False)
        self.wait_state(1, 10)
        self.assertEqual(self.query(), (1, 1066, 1))
        self.assertFalse(os.path.exists(self.data))

    def test_an_upgrade_keeps_the_settings(self):
        newer = self.build_msi(newer_version())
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
        self.assertEqual(self.installed_versions(), [newer_version()])
        # A repair or change takes no settings, whoever asks: on Windows
        # every maintenance run counts as an administrator's.
        self.install("REINSTALL=ALL", "REINSTALLMODE=vomus", "USER=intruder", "PASSWORD=x",
                     "ROUTERIP=10.9.1.66", "ROUTERMAC=02:00:00:00:00:66", msi=newer)
        with open(os.path.join(self.data, "config.txt"), "rb") as f:
            self.assertEqual(f.read(), before)
        self.running()
        # The older version refuses to go over the newer one.
        p = self.wine_tool("msiexec", "/i", windows_path(msi_path()), "/qn", check=False)
        self.assertNotEqual(p.returncode, 0)
        self.assertEqual(self.installed_versions(), [newer_version()])
        self.wine_tool("msiexec", "/x", windows_path(newer), "/qn")
        self.assertFalse(os.path.exists(self.program))

    def installed_versions(self):
        products = self.wine_tool(
            "reg", "query", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
            "/s").stdout
        return re.findall(rf"DisplayName\s+REG_SZ\s+{SERVICE}\s*\n\s*DisplayVersion"
                          r"\s+REG_SZ\s+(\S+)", products)

    def test_what_was_planted_before_the_install_is_never_used(self):
        """Every local user may make a folder in ProgramData before the
        install. Whatever was planted, nothing is written through a link, a
        planted folder is moved aside, and the install succeeds with a fresh
        folder."""
        self.start_servers()
        self.set_probe(200)
        drive = os.path.dirname(self.data)
        outside = os.path.join(self.wine.prefix, "outside")

        def theirs(name):
            os.makedirs(outside, exist_ok=True)
            path = os.path.join(outside, name)
            with open(path, "w") as f:
                f.write("theirs\n")
            return path

        def planted_folder():
            os.makedirs(self.data)
            return self.data

        def hard_linked_config():
            os.link(theirs("config.txt"), os.path.join(planted_folder(), "config.txt"))

        def hard_linked_log():
            os.link(theirs("log"), os.path.join(planted_folder(), f"{SERVICE}.log"))

        def folder_is_a_link():
            os.makedirs(os.path.join(outside, "folder"), exist_ok=True)
            with open(os.path.join(outside, "folder", "theirs.txt"), "w") as f:
                f.write("theirs\n")
            os.symlink(os.path.join(outside, "folder"), self.data)

        def someone_elses_folder():
            # Another account's folder (Wine takes the owner from the file's
            # Unix owner), with settings of theirs.
            planted_folder()
            with open(os.path.join(self.data, "config.txt"), "w") as f:
                f.write("User=intruder\nPassword=x\nRouter_IP=10.9.1.66\n"
                        "Router_MAC=02:00:00:00:00:66\n")
            os.chown(os.path.join(self.data, "config.txt"), 65534, 65534)
            os.chown(self.data, 65534, 65534)

        def a_file_in_its_place():
            with open(self.data, "w") as f:
                f.write("theirs\n")

        cases = {"a hard-linked config.txt": (hard_linked_config, False),
                 "a hard-linked log": (hard_linked_log, False),
                 "a folder of another account's with its config.txt": (someone_elses_folder, True),
                 "a file in the folder's place": (a_file_in_its_place, True),
                 "a folder that is a link": (folder_is_a_link, True)}
        for name, (plant, moved) in cases.items():
            with self.subTest(name):
                for aside in self.moved_aside():
                    subprocess.run(["rm", "-rf", aside], check=True)
                shutil.rmtree(outside, ignore_errors=True)
                plant()
                before = files_in(outside)
                if os.path.islink(self.data):
                    # Wine renames what a link leads to, not the link (Windows
                    # renames the link), and cannot remove a dangling link:
                    # there the install stops, having written nothing
                    # through the link and moved their folder aside whole.
                    p = self.wine_tool("msiexec", "/i", windows_path(msi_path()),
                                       "USER=2209150318", f"PASSWORD={PASSWORD}", "/qn",
                                       check=False)
                    if p.returncode != 0:
                        self.assertIn("File already exists", p.stderr)
                        [aside] = self.moved_aside()
                        self.assertEqual(os.listdir(aside), ["theirs.txt"])
                        with open(os.path.join(aside, "theirs.txt")) as f:
                            self.assertEqual(f.read(), "theirs\n")
                        print("a folder that is a link: Wine moved its target aside; "
                              "the install stopped", file=sys.stderr)
                        os.unlink(self.data)
                        self.wine_tool("sc", "delete", SERVICE, check=False)
                        continue
                else:
                    self.install("USER=2209150318", f"PASSWORD={PASSWORD}")
                self.running()
                self.wait_log(PORTAL_OK, 1, 15)
                self.assertTrue(os.path.isdir(self.data) and not os.path.islink(self.data))
                for f in os.listdir(self.data):
                    self.assertEqual(os.stat(os.path.join(self.data, f)).st_nlink, 1, f)
                with open(os.path.join(self.data, "config.txt")) as f:
                    self.assertIn("User=2209150318\n", f.read())
                logins = {e for e in self.events() if e.startswith("portal /")}
                self.assertEqual(logins, {"portal " + expected_query("2209150318", NS_IP,
                                                                     "02abcdef1234")})
                # Nothing of theirs changed, nothing new written there.
                self.assertEqual(files_in(outside), before)
                if os.path.isdir(os.path.join(outside, "folder")):
                    self.assertEqual(os.listdir(os.path.join(outside, "folder")), [])
                # A planted folder is kept aside, under a name no one could
                # have taken beforehand, and the log says where.
                self.assertEqual(len(self.moved_aside()), 1 if moved else 0)
                for aside in self.moved_aside():
                    self.assertRegex(os.path.basename(aside),
                                     rf"^{SERVICE}\.moved-\d{{8}}-\d{{6}}-[0-9a-f]{{8}}$")
                self.assertIn("⚠️ ", unstamped(self.log()).split(harness.BANNER)[0])
                self.wine_tool("msiexec", "/x", windows_path(msi_path()), "/qn")
                shutil.rmtree(self.data, ignore_errors=True)
                self.forget_events()
        for aside in self.moved_aside():
            subprocess.run(["rm", "-rf", aside], check=True)
        shutil.rmtree(outside, ignore_errors=True)

    def moved_aside(self):
        drive = os.path.dirname(self.data)
        return [os.path.join(drive, f) for f in os.listdir(drive)
                if f.startswith(f"{SERVICE}.moved-")]

    def edit(self, text, at_once=False, editor=None):
        """The Start menu's "编辑 config.txt" with a stand-in editor that
        saves `text` into the file it is given, after a while (or at once);
        returns (exit status, the message box's text). None: save nothing.
        `editor`: another editor's command line."""
        work = os.path.join(self.wine.prefix, "edit")
        os.makedirs(work, exist_ok=True)
        source = "-"
        if text is not None:
            with open(os.path.join(work, "new.txt"), "w") as f:
                f.write(text)
            source = windows_path(os.path.join(work, "new.txt"))
        # As a person would take, the window stays a few seconds.
        editor = editor or f'"{windows_path(DRIVER)}" edit-as {0 if at_once else 4} "{source}"'
        answer = os.path.join(work, "answer.txt")
        for attempt in (1, 2):
            if os.path.exists(answer):
                os.remove(answer)
            p = self.wine_tool(os.path.join(self.program, EDITOR), "config", "--editor", editor,
                               "--answer-to", windows_path(answer), check=False)
            with open(answer, encoding="utf-8") as f:
                text = f.read()
            # Now and then on a busy machine (seen once in ten runs of the
            # suite) Wine's child dies before it has started, and CreateProcess
            # says only "Internal error". The helper reports that as it should;
            # the stand-in is started once more.
            if attempt == 1 and re.fullmatch(r"无法打开编辑器：\nrun .*: Internal error\.", text):
                print(f"Wine could not start the stand-in editor ({text!r}); once more",
                      file=sys.stderr)
                continue
            return p.returncode, text

    def test_edit_config_edits_a_copy_and_replaces_it_only_when_good(self):
        self.start_servers()
        self.set_probe(200)
        self.install()
        self.running()
        config = os.path.join(self.data, "config.txt")
        with open(config, "rb") as f:
            template = f.read()
        refused = (1, "改过的 config.txt 有误，没有保存，服务也没有重新启动：\n"
                      "请在 'config.txt' 中填写用户名和密码\n\n"
                      "你的修改留在 config.edit.txt 里：再打开一次“编辑 config.txt”会接着改它。")
        copy = os.path.join(self.data, "config.edit.txt")
        self.assertEqual(self.edit("User=2209150318\nPassword=\n"), refused)
        with open(config, "rb") as f:
            self.assertEqual(f.read(), template)
        # What was typed is kept, and opened again the next time.
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), b"User=2209150318\nPassword=\n")
        self.assertEqual(self.edit(None), refused)
        # An editor that came back at once, unchanged, saved nothing.
        status, message = self.edit(None, at_once=True)
        self.assertEqual(status, 1)
        self.assertTrue(message.startswith("编辑器一打开就结束了"), message)
        status, message = self.edit(None, editor=r'"C:\no-such-editor.exe"')
        self.assertEqual(status, 1)
        self.assertRegex(message, r'^无法打开编辑器：\nrun "C:\\no-such-editor.exe" ".*\\config\.edit\.txt": ')
        with open(config, "rb") as f:
            self.assertEqual(f.read(), template)
        # Put back as config.txt stands: nothing to save, and the copy goes.
        self.assertEqual(self.edit(template.decode()), (0, "config.txt 没有改动，服务没有重新启动。"))
        self.assertEqual([f for f in os.listdir(self.data) if "edit" in f], [])
        self.assertEqual(self.edit(None), (0, "config.txt 没有改动，服务没有重新启动。"))
        status, message = self.edit(f"User=2209150318\nPassword={PASSWORD}\n")
        self.assertEqual((status, message), (0, "config.txt 已保存，服务已用新的设置重新启动。"))
        self.running()
        self.wait_log(PORTAL_OK, 1, 15)
        with open(config) as f:
            self.assertEqual(f.read(), f"User=2209150318\nPassword={PASSWORD}\n")
        self.assertEqual([f for f in os.listdir(self.data) if "edit" in f], [])

    def test_a_newer_build_of_the_same_version_replaces_it(self):
        self.start_servers()
        self.install("USER=2209150318", f"PASSWORD={PASSWORD}")
        rebuilt = self.build_msi(project_version())  # another build, another product code
        self.install(msi=rebuilt)
        self.running()
        products = self.wine_tool(
            "reg", "query", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
            "/s").stdout
        self.assertEqual(len(re.findall(rf"DisplayName\s+REG_SZ\s+{SERVICE}\s*\n", products)), 1,
                         products)
        with open(os.path.join(self.data, "config.txt")) as f:
            self.assertIn(f"Password={PASSWORD}\n", f.read())
        self.wine_tool("msiexec", "/x", windows_path(rebuilt), "/qn")
        self.assertFalse(os.path.exists(self.program))

    def build_msi(self, version):
        """An MSI of `version` built anew from the same programs, as another
        build, in a folder of its own."""
        work = tempfile.mkdtemp(dir=os.path.dirname(harness.binary()))
        self.addCleanup(shutil.rmtree, work, True)
        return build_msi_in(work, version, "rebuilt-by-a-test")


if __name__ == "__main__":
    require_root()
    require_wine()
    if shutil.which("msiinfo") is None:
        print("skipped: msitools is missing (./scripts/setup.sh --tests installs it)")
        sys.exit(77)
    harness.main()
