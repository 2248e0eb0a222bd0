#!/usr/bin/env python3
"""test_windows_gui.py PROGRAM.exe: the settings window, for real: the MSI
built beside the program installed under Wine in a fresh prefix inside a
test namespace, with a virtual display (Xvfb) there too, against the fake
probe host and portal. The window is driven by window messages from a small
program of the test build (tidewell_gui_driver.exe), and by real keys and
the clipboard through xdotool and xclip. Screenshots at 96 and 144 DPI go to
build/windows-test/screenshots/."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

import harness
from harness import PORTAL_IP, FakeServerCase, TestNamespace, require_root
from test_watch import PASSWORD, PORTAL_OK
from wine import START_FAILED, WINE, Wine, require_wine

ROOT = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
SERVICE = "Tidewell_Net_AutoLogin"
TITLE = f"{SERVICE} 设置"
BUILD = os.path.dirname(os.path.abspath(sys.argv[1])) if len(sys.argv) > 1 else ""
SHOTS = os.path.join(BUILD, "screenshots")


def control_ids():
    """The window's control IDs, from the header its resource script reads."""
    with open(os.path.join(ROOT, "src/setup/settings_ids.h")) as f:
        ids = {m[1]: int(m[2]) for m in re.finditer(r"#define (IDC_\w+) (\d+)", f.read())}
    return {**ids, "IDOK": 1, "IDCANCEL": 2}


ID = control_ids()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def msi_path():
    return os.path.join(BUILD, f"{SERVICE}-{harness.VERSION}-x64.msi")


class Display:
    """Xvfb in the test namespace (X clients there reach it by the
    namespace's abstract socket), on a display number it picks itself."""

    def __init__(self, ns):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ns.command(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
                        "1280x1024x24"]),
            pass_fds=(write,), start_new_session=True, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()


class DisplaySession(FakeServerCase):
    """A fresh Wine prefix whose programs draw on a virtual display (Xvfb),
    both inside a test namespace, the MSI beside the program installed in
    it by install() with the given msiexec options."""

    PREFIX = "wine-gui-prefix"

    @classmethod
    def open_session(cls, *install):
        cls.ns = TestNamespace()
        cls.display = None
        cls.wine = None
        try:
            cls.display = Display(cls.ns)
            cls.wine = Wine(cls.ns, sys.argv[1], prefix=cls.PREFIX)
            cls.wine.env.update({"DISPLAY": cls.display.name,
                                 "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"})
            cls.wine.kill_server()
            shutil.rmtree(cls.wine.prefix, ignore_errors=True)  # a fresh prefix
            cls.wine.__enter__()
            # Chinese needs a font linked to the dialogs' Tahoma under Wine.
            cls.wine_tool("reg", "add",
                          r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink",
                          "/v", "Tahoma", "/t", "REG_MULTI_SZ", "/d",
                          "wqy-microhei.ttc,WenQuanYi Micro Hei", "/f")
            drive = os.path.join(cls.wine.prefix, "drive_c")
            cls.data = os.path.join(drive, "ProgramData", SERVICE)
            cls.program = os.path.join(drive, "Program Files", SERVICE)
            cls.before_install()
            cls.wine_tool("msiexec", "/i", windows_path(msi_path()), *install, timeout=180)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def before_install(cls):
        """What a suite sets in the fresh prefix before the install."""

    @classmethod
    def tearDownClass(cls):
        if cls.wine is not None:
            cls.wine.__exit__(None, None, None)
        if cls.display is not None:
            cls.display.close()
        cls.ns.close()

    @classmethod
    def wine_tool(cls, *argv, timeout=60):
        p = cls.wine.call(*argv, timeout=timeout, text=True)
        assert p.returncode == 0, f"{argv}: {p.returncode} {p.stdout} {p.stderr}"
        return p.stdout


class TrayRecord:
    """What the test build's tray icon notes of what it shows
    (TIDEWELL_TRAY_RECORD): a line per view or notice, its fields split by
    tabs. For a test case with a Wine prefix (self.wine)."""
    TRAY_RECORD = r"C:\tray-record.txt"

    def tray_record_path(self):
        return os.path.join(self.wine.prefix, "drive_c", "tray-record.txt")

    def tray_lines(self):
        try:
            with open(self.tray_record_path(), encoding="utf-8") as f:
                return [line.rstrip("\n").split("\t") for line in f]
        except FileNotFoundError:
            return []

    def tray_view(self):
        """The last view: its look and its tooltip."""
        views = [l for l in self.tray_lines() if l[0] == "view"]
        return views[-1] if views else ["view", "", ""]

    def wait_tray(self, test, seconds=20, what="it"):
        deadline = time.monotonic() + seconds
        while not test(self.tray_lines()):
            if time.monotonic() > deadline:
                raise AssertionError(f"the tray never showed {what}: {self.tray_lines()[-6:]}")
            time.sleep(0.2)
        return self.tray_lines()


class WindowTest(DisplaySession, TrayRecord, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # An install with its own window (reduced UI, not /qn): the settings
        # window opens at its end, with the service waiting.
        started = time.monotonic()
        cls.open_session("/qr")
        try:
            cls.opened_by_install = cls.driver_status("wait", "30") == 0
            with open(os.path.join(cls.data, "config.txt"), encoding="utf-8") as f:
                cls.template = f.read()
            print(f"installed, window {'open' if cls.opened_by_install else 'missing'} after "
                  f"{time.monotonic() - started:.1f} s", file=sys.stderr)
        except BaseException:
            cls.tearDownClass()
            raise

    # The window and its driver.

    @classmethod
    def driver_run(cls, *args):
        # The driver ends with 0 or 2: anything else is Wine's.
        return cls.wine.call(os.path.join(BUILD, "tidewell_gui_driver.exe"), *args, timeout=60,
                             lost=lambda p: p.returncode not in (0, 2))

    @classmethod
    def driver_status(cls, *args):
        return cls.driver_run(*args).returncode

    def driver(self, *args):
        p = self.driver_run(*args)
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        return p.stdout.decode()

    def get(self, name):
        return self.driver("get", str(ID[name]))

    def put(self, name, text):
        self.driver("set", str(ID[name]), text)

    def open_window(self):
        """The Start menu's 设置, as the installed program."""
        self.close_window()
        self.addCleanup(self.close_window)
        for attempt in range(3):
            self.window = subprocess.Popen(
                self.ns.command([WINE, os.path.join(self.program, f"{SERVICE}_settings.exe")]),
                env=self.wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True)
            # Until the window is there, or the program has ended.
            deadline = time.monotonic() + 30
            while (self.driver_status("wait", "1") != 0 and self.window.poll() is None
                   and time.monotonic() < deadline):
                pass
            if self.window.poll() != START_FAILED or attempt == 2:
                break
            print(f"Wine did not start the window (status {START_FAILED}); again", file=sys.stderr)
        shown = self.driver_status("wait", "0") == 0
        state = ("still runs after 30 s" if self.window.poll() is None
                 else f"ended with {self.window.returncode}")
        self.assertTrue(shown, f"no window; the program {state}")

    def close_window(self):
        window = getattr(self, "window", None)
        if window is not None and window.poll() is None:
            self.driver_status("click", str(ID["IDCANCEL"]))
            try:
                window.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(window.pid, signal.SIGKILL)
                window.wait()
        # The one the install opened, where there is one.
        if self.driver_status("wait", "0") == 0:
            self.driver_status("click", str(ID["IDCANCEL"]))
            deadline = time.monotonic() + 10
            while self.driver_status("wait", "0") == 0 and time.monotonic() < deadline:
                time.sleep(0.1)

    def wait_text(self, name, pattern, seconds):
        deadline = time.monotonic() + seconds
        while True:
            text = self.get(name)
            if re.search(pattern, text):
                return text
            if time.monotonic() > deadline:
                raise AssertionError(f"{name} never matched {pattern!r}: {text!r}")
            time.sleep(0.2)

    # The service and its files.

    def config(self):
        with open(os.path.join(self.data, "config.txt"), "rb") as f:
            return f.read()

    def log(self):
        with open(os.path.join(self.data, f"{SERVICE}.log"), encoding="utf-8") as f:
            return f.read()

    def service_pid(self):
        pids = harness.processes_of(os.path.join(self.program, f"{SERVICE}.exe"))
        return pids[0] if len(pids) == 1 else None

    def use_config(self, text):
        """config.txt as given, and the service started on it."""
        with open(os.path.join(self.data, "config.txt"), "w", encoding="utf-8") as f:
            f.write(text)
        self.wine.call("sc", "stop", SERVICE, timeout=60)
        harness.wait_gone(lambda: [self.service_pid()] if self.service_pid() else [], 20)
        self.wine_tool("sc", "start", SERVICE)

    def secrets_nowhere(self):
        for name in ("IDC_STATE", "IDC_ACTIVITY", "IDC_MESSAGE", "IDC_LOG"):
            text = self.get(name)
            for secret in ("2209150318", PASSWORD):
                self.assertNotIn(secret, text, name)

    # The tests.

    def test_the_install_opened_it_over_a_waiting_service(self):
        self.assertTrue(self.opened_by_install)

    def test_every_user_gets_the_tray_icon_at_logon(self):
        # A session that starts again is a logon: Wine runs what the
        # installer put under the machine's Run key, as Windows does.
        self.wine.kill_server()
        self.wine.__enter__()
        self.assertEqual(self.driver_status("tray-wait", "30"), 0)
        self.quit_trays()
        run = self.wine.call("reg", "query", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run",
                             "/v", f"{SERVICE}_tray", timeout=60, text=True).stdout
        self.assertIn(rf'"C:\Program Files\{SERVICE}\{SERVICE}_tray.exe"', run)

    def test_filled_in_and_saved_it_logs_in_and_says_so(self):
        self.start_servers()
        self.set_probe(200)
        self.use_config(self.template)
        self.open_window()
        self.wait_text("IDC_STATE", "^服务：运行中$", 10)
        # In the window's own terms: config.txt is not what a user fills in.
        self.wait_text("IDC_ACTIVITY", "^等待设置：账号和密码还没有填写\r\n"
                       "在“设置”里填写账号和密码并保存$", 10)
        self.assertEqual((self.get("IDC_USER"), self.get("IDC_CARRIER")), ("", "校园网"))
        self.assertEqual([self.driver("enabled", str(ID[n])) for n in ("IDC_IP", "IDC_MAC")],
                         ["0", "0"])
        before = self.config()
        self.put("IDC_USER", "2209150318")
        self.put("IDC_PASSWORD", PASSWORD)
        self.put("IDC_CARRIER", "电信")
        self.driver("check", str(ID["IDC_STUDENT"]), "0")
        start = time.monotonic()
        self.driver("click", str(ID["IDOK"]))
        # Stamped, until the daemon has said something of the new settings.
        self.assertRegex(self.get("IDC_MESSAGE"),
                         r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 已保存，服务已重新启动，正在按新的设置开始……)?$")
        self.wait_text("IDC_MESSAGE", "^$", 10)
        # config.txt: the template with the keys filled in, UTF-8, LF.
        want = before.decode()
        for key, value in (("User", "2209150318"), ("Password", PASSWORD),
                           ("Net_Type", "telecom"), ("Student_Mode", "0")):
            want = re.sub(rf"(?m)^{key}=.*$", f"{key}={value}", want)
        self.assertEqual(self.config(), want.encode())
        self.assertNotIn(b"\r", self.config())
        # The status reports the login within a few seconds.
        # A login is never taken for success: the probe still fails, though
        # the portal (this one answers 认证成功) says it took it.
        activity = self.wait_text("IDC_ACTIVITY",
                                  "^仍然断网：认证服务器说已经登录，外网却不通（.*认证服务器回答 HTTP 200：",
                                  15)
        print(f"the window showed the login {time.monotonic() - start:.1f} s after the save: "
              f"{activity}")
        self.assertIn(PORTAL_OK.split("\n")[0], self.log())
        # The log box holds more lines than it shows, and shows the newest.
        self.assertEqual(len(self.get("IDC_LOG").split("\r\n")), 12)
        self.assertEqual(self.driver("shows-end", str(ID["IDC_LOG"])), "1")
        self.secrets_nowhere()


    def test_a_wrong_value_changes_neither_the_file_nor_the_service(self):
        self.start_servers()
        good = self.template.replace("\nUser=\n", "\nUser=2209150318\n").replace(
            "\nPassword=\n", f"\nPassword={PASSWORD}\n")
        self.use_config(good)
        self.open_window()
        self.assertEqual((self.get("IDC_USER"), self.get("IDC_PASSWORD")), ("2209150318", PASSWORD))
        pid, before = self.service_pid(), self.config()
        self.assertIsNotNone(pid)
        cases = [
            ("a carrier the daemon refuses", [("IDC_CARRIER", "ctcc")], [],
             "错误：运营商类型必须为空、telecom、unicom或cmcc（不区分大小写），当前值: ctcc"),
            ("a router IP without a MAC",
             [("IDC_CARRIER", "电信"), ("IDC_IP", "10.9.88.77"), ("IDC_MAC", "")], ["IDC_ROUTER"],
             "错误：必须同时提供ip和mac参数，两者缺一不可"),
            ("no account", [("IDC_USER", "")], [], "请在 'config.txt' 中填写用户名和密码"),
        ]
        for name, fields, clicks, error in cases:
            with self.subTest(name):
                for control, text in fields:
                    self.put(control, text)
                for control in clicks:
                    self.driver("check", str(ID[control]), "1")
                self.driver("click", str(ID["IDOK"]))
                self.assertEqual(self.get("IDC_MESSAGE"), "没有保存：" + error)
                self.assertEqual(self.config(), before)
                self.assertEqual(self.service_pid(), pid)
        # The router's fields can be edited in router mode only.
        for mode, enabled in (("IDC_LOCAL", "0"), ("IDC_ROUTER", "1")):
            self.driver("check", str(ID[mode]), "1")
            self.assertEqual([self.driver("enabled", str(ID[n])) for n in ("IDC_IP", "IDC_MAC")],
                             [enabled, enabled])
        # The password shows as dots until "显示" is ticked.
        self.assertNotEqual(self.driver("password-char"), "0")
        self.driver("check", str(ID["IDC_SHOW_PASSWORD"]), "1")
        self.assertEqual(self.driver("password-char"), "0")
        self.secrets_nowhere()

    # The tray icon (the test build's, which notes what it shows).

    def quit_trays(self):
        """Ends a tray icon the session started (at its logon), as 退出 does."""
        deadline = time.monotonic() + 15
        while self.driver_status("tray-wait", "0") == 0:
            self.driver_status("tray-command", "103")
            self.assertLess(time.monotonic(), deadline, "the tray icon did not end")
            time.sleep(0.2)

    def start_tray(self):
        self.quit_trays()
        if os.path.exists(self.tray_record_path()):
            os.remove(self.tray_record_path())
        env = dict(self.wine.env, TIDEWELL_TRAY_RECORD=self.TRAY_RECORD)
        tray = subprocess.Popen(self.ns.command([WINE, os.path.join(self.program, f"{SERVICE}_tray.exe")]),
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(self.stop_tray, tray)
        self.wait_tray(lambda lines: any(l[0] == "view" for l in lines), 30)
        return tray

    def stop_tray(self, tray):
        if tray.poll() is None:
            self.driver_status("tray-command", "103")  # 退出
            try:
                tray.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(tray.pid, signal.SIGKILL)
                tray.wait()

    def wait_activity(self, test, seconds=30):
        """The window's state line once test(line) holds."""
        deadline = time.monotonic() + seconds
        while True:
            line = self.get("IDC_ACTIVITY").split("\r\n")[0]
            if test(line):
                return line
            if time.monotonic() > deadline:
                raise AssertionError(f"the window never showed it: {line!r}")
            time.sleep(0.2)

    def no_secret_shown(self):
        self.secrets_nowhere()
        for line in self.tray_lines():
            for secret in ("2209150318", PASSWORD, "Pw%20d"):
                self.assertNotIn(secret, "\t".join(line))

    def good_config(self):
        return self.template.replace("\nUser=\n", "\nUser=2209150318\n").replace(
            "\nPassword=\n", f"\nPassword={PASSWORD}\n")

    def test_the_window_and_the_tray_tell_the_truth_of_each_portal(self):
        self.start_servers()
        self.set_probe(204)
        self.use_config(self.good_config())
        self.open_window()
        self.start_tray()
        self.wait_activity(lambda s: s.startswith("外网正常（"))
        self.wait_tray(lambda _: self.tray_view()[1] == "online")
        self.shoot("state-online.png")
        shots = {"refuses with 200 and a body": "state-refused.png"}
        refusals = 0
        for name, steer, want, _ in harness.PORTAL_ROWS:
            with self.subTest(name):
                self.steer_portal(*(steer or ()))
                self.set_probe(204 if steer is None else 200)
                self.wait_activity(want)
                # A login answered while the probe still fails is refused.
                look = "online" if steer is None else "refused"
                self.wait_tray(lambda _: self.tray_view()[1] == look)
                self.assertTrue(self.tray_view()[2].startswith(self.get("IDC_ACTIVITY")[:30]),
                                (self.tray_view(), self.get("IDC_ACTIVITY")))
                self.no_secret_shown()
                if name in shots:
                    self.shoot(shots[name])
                if steer is not None:
                    refusals += 1
                    # Back online between rows: each outage is counted afresh.
                    self.set_probe(204)
                    self.wait_activity(lambda s: s.startswith("外网正常（"))
                    self.wait_tray(lambda _: self.tray_view()[1] == "online")
        # One notice for each change of how things stand, none for a turn
        # that finds things as they were; the refusal with its answer.
        notices = [l for l in self.tray_lines() if l[0] == "notice"]
        titles = [l[1] for l in notices]
        self.assertEqual(titles, ["断网了，正在重新登录", "登录没有成功", "已连上外网"] * refusals)
        refused = [l[2] for l in notices if l[1] == "登录没有成功"]
        self.assertIn("HTTP 200：账号或密码错误，请重新输入）", refused[0])

        with self.subTest("an unreachable portal"):
            self.steer_portal()
            self.ns.ip("addr", "del", PORTAL_IP + "/32", "dev", "twe0")
            try:
                self.set_probe(200)
                # The idle connection to it first runs into the login's 30 s.
                line = self.wait_activity(lambda s: "最近一次没有送到认证服务器" in s, 90)
                print(f"unreachable: {line}", file=sys.stderr)
                self.wait_tray(lambda _: self.tray_view()[1] == "offline")
                self.shoot("state-portal-unreachable.png")
                self.no_secret_shown()
            finally:
                self.ns.ip("addr", "add", PORTAL_IP + "/32", "dev", "twe0")
                self.set_probe(204)
        self.wait_activity(lambda s: s.startswith("外网正常（"), 60)

    def test_the_quiet_window_and_waiting_for_settings(self):
        self.start_servers()
        self.set_probe(200)  # an outage throughout
        # The service's zone is the session's: where it is 03:00 now.
        zone = self.wine.env["TZ"]
        self.wine.env["TZ"] = harness.zone_where_it_is(3, 0)
        self.wine.kill_server()
        self.wine.__enter__()
        try:
            self.use_config(self.good_config().replace("\nStudent_Mode=0\n", "\nStudent_Mode=1\n"))
            self.open_window()
            self.start_tray()
            line = self.wait_activity(lambda s: s.startswith("学生模式："))
            self.assertRegex(line, r"^学生模式：禁网时段，暂停登录，到 \d{4}-\d\d-\d\d 06:00:00 为止$")
            self.wait_tray(lambda _: self.tray_view()[1] == "quiet")
            self.shoot("state-quiet.png")
            self.assertEqual([e for e in self.events() if e.startswith("portal")], [])
            # No settings: the service waits, and the icon says what to do.
            self.close_window()
            self.use_config(self.template)
            self.open_window()
            self.wait_activity(lambda s: s.startswith("等待设置："))
            self.wait_tray(lambda _: self.tray_view()[1] == "settings")
            self.assertIn(["notice", "等待设置"], [l[:2] for l in self.tray_lines()])
            self.shoot("state-waiting-for-settings.png")
            # The service stopped: no state of the daemon's counts.
            self.wine_tool("sc", "stop", SERVICE)
            self.wait_activity(lambda s: s.startswith("Tidewell_Net_AutoLogin 服务没有运行"))
            self.wait_tray(lambda _: self.tray_view()[1] == "stopped")
            self.shoot("state-service-stopped.png")
            self.wine_tool("sc", "start", SERVICE)
        finally:
            self.wine.env["TZ"] = zone
            self.wine.kill_server()
            self.wine.__enter__()

    def xdotool(self, *args):
        p = subprocess.run(self.ns.command(["xdotool", *args]), env=self.wine.env,
                           capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout.strip()

    def focus(self):
        return int(self.driver("focus"))

    def test_keys_tab_order_access_keys_and_a_pasted_carrier(self):
        self.start_servers()
        self.set_probe(200)
        self.use_config(self.template)
        self.open_window()
        window = self.xdotool("search", "--sync", "--limit", "1", "--name", TITLE)
        self.xdotool("windowfocus", "--sync", window)
        self.assertEqual(self.focus(), ID["IDC_USER"])
        self.xdotool("type", "--delay", "30", "2209150318")
        # Tab goes through the fields in the order they stand, the router's
        # only in router mode, and back to the first.
        # The status lines are read-only fields in it, for screen readers.
        order = []
        for _ in range(13):
            self.xdotool("key", "Tab")
            order.append(self.focus())
        self.assertEqual(order, [ID[n] for n in (
            "IDC_PASSWORD", "IDC_SHOW_PASSWORD", "IDC_CARRIER", "IDC_STUDENT", "IDC_LOCAL",
            "IDC_STATE", "IDC_ACTIVITY", "IDC_MESSAGE", "IDC_LOG", "IDOK", "IDC_OPEN_LOG",
            "IDCANCEL", "IDC_USER")])
        self.xdotool("key", "Tab")
        self.xdotool("type", "--delay", "30", "Secret-1")
        self.assertEqual(self.get("IDC_PASSWORD"), "Secret-1")
        # Access keys: Alt+W ticks 显示, Alt+N goes to the carrier, where
        # Chinese comes from the clipboard (typed Chinese is unreliable).
        self.xdotool("key", "alt+w")
        self.assertEqual(self.driver("password-char"), "0")
        self.xdotool("key", "alt+n")
        self.assertEqual(self.focus(), ID["IDC_CARRIER"])
        clip = subprocess.Popen(self.ns.command(["xclip", "-selection", "clipboard", "-loops", "1"]),
                                env=self.wine.env, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        clip.stdin.write("联通".encode())
        clip.stdin.close()
        self.xdotool("key", "ctrl+a", "ctrl+v")
        self.wait_text("IDC_CARRIER", "^联通$", 5)
        try:
            clip.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(clip.pid, signal.SIGKILL)
            clip.wait()
        # Enter saves, from any field.
        before = self.config()
        self.xdotool("key", "alt+u", "Return")
        deadline = time.monotonic() + 15
        while self.config() == before and time.monotonic() < deadline:
            time.sleep(0.1)
        config = self.config().decode()
        for line in ("User=2209150318", "Password=Secret-1", "Net_Type=unicom"):
            self.assertIn(f"\n{line}\n", config)
        # Esc closes it.
        self.xdotool("key", "Escape")
        self.window.wait(timeout=10)

    def layout(self):
        lines = [json.loads(line) for line in self.driver("layout").splitlines()]
        return lines[:-1], lines[-1]

    def shoot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        window = self.xdotool("search", "--sync", "--limit", "1", "--name", TITLE)
        path = os.path.join(SHOTS, name)
        subprocess.run(self.ns.command(["import", "-window", window, path]), env=self.wine.env,
                       check=True, capture_output=True, timeout=60)
        return path

    def check_layout(self, controls, window):
        """Nothing overlaps, nothing is clipped, everything is inside."""
        def inside(a, b):
            return (a["x"] >= b["x"] and a["y"] >= b["y"] and a["x"] + a["w"] <= b["x"] + b["w"]
                    and a["y"] + a["h"] <= b["y"] + b["h"])

        def overlap(a, b):
            return (a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"]
                    and a["y"] < b["y"] + b["h"] and b["y"] < a["y"] + a["h"])

        shown = [c for c in controls if c["visible"]]
        groups = [c for c in shown if c["class"] == "Button" and c["style"] & 0xF == 7]
        others = [c for c in shown if c not in groups]
        frame = {"x": 0, "y": 0, "w": window["client_w"], "h": window["client_h"]}
        scale = window["dpi"] / 96
        for c in shown:
            self.assertTrue(inside(c, frame), c)
        for i, a in enumerate(others):
            for b in others[i + 1:]:
                self.assertFalse(overlap(a, b), (a, b))
            for g in groups:
                self.assertTrue(inside(a, g) or not overlap(a, g), (a, g))
        for c in shown:
            kind = c["style"] & 0xF
            if c["class"] == "Static":
                self.assertLessEqual(c["wrapped_h"], c["h"], c)
            elif c["class"] == "Button" and kind in (2, 3, 4, 5, 6, 9):  # check box, radio
                self.assertLessEqual(c["line_w"] + 16 * scale, c["w"], c)
                self.assertLessEqual(c["line_h"], c["h"], c)
            elif c["class"] == "Button" and kind in (0, 1):  # push button
                self.assertLessEqual(c["line_w"] + 8 * scale, c["w"], c)
                self.assertLessEqual(c["line_h"] + 4 * scale, c["h"], c)
            elif c["class"] == "Edit":
                self.assertLessEqual(c["line_h"] + 4 * scale, c["h"], c)
            elif c["class"] == "ComboBox":  # its height is its own, for its font
                self.assertLessEqual(c["line_h"] + 2 * scale, c["h"], c)

    def set_dpi(self, dpi):
        """The display's DPI, as Windows' display settings set it; Wine takes
        it when its session starts again."""
        self.wine_tool("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                       "/t", "REG_DWORD", "/d", str(dpi), "/f")
        self.wine.kill_server()
        self.wine.__enter__()

    def test_the_layout_at_100_150_and_175_percent(self):
        self.use_config(self.template)
        try:
            for dpi in (96, 144, 168):
                with self.subTest(dpi=dpi):
                    if dpi != 96:
                        self.set_dpi(dpi)
                    self.open_window()
                    controls, window = self.layout()
                    self.assertEqual(window["dpi"], dpi)
                    print(f"{dpi} dpi: {window['client_w']}x{window['client_h']}, "
                          f"{self.shoot(f'settings-{dpi}dpi.png')}")
                    self.check_layout(controls, window)
                    # On the screen (1024 lines, as a laptop's 1080 less its
                    # taskbar): at 175 % the log gives up what is too much.
                    self.assertGreaterEqual(window["window_top"], 0)
                    self.assertLessEqual(window["window_top"] + window["window_h"], 1024)
                    self.close_window()
        finally:
            self.set_dpi(96)


def main(tools=("Xvfb", "xdotool", "xclip", "import")):
    """Runs the suite where root, Wine and `tools` are there; else says why
    it skips."""
    require_root()
    require_wine()
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} missing (./scripts/setup.sh --tests installs them)")
        sys.exit(77)
    harness.main()


if __name__ == "__main__":
    main()
