#!/usr/bin/env python3
"""test_windows_tray.py PROGRAM.exe: the tray icon, for real: the MSI built
beside the program installed under Wine in a fresh prefix inside a test
namespace, the icon in a Wine virtual desktop (the only place Wine draws a
taskbar) on Xvfb there too, against the fake probe host and portal. What the
icon shows and says is read from the test build's own notes
(TIDEWELL_TRAY_RECORD); its pictures from screenshots, which go to
build/windows-test/screenshots/ beside the settings window's."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from test_watch import PASSWORD
from test_windows_gui import (BUILD, SHOTS, SERVICE, DisplaySession, TrayRecord, main, msi_path,
                              windows_path)
from test_windows_service import newer_version
from wine import WINE

DESKTOP = "Default"
SIZE = (640, 480)
QUIT = "103"  # the menu's 退出
# The badges' colours (the tray's own, src/tray/tray.cc).
GREEN, RED, GREY = "1E8E3E", "C62828", "6E6E6E"


class TrayTest(DisplaySession, TrayRecord, unittest.TestCase):
    PREFIX = "wine-tray-prefix"

    INSTALL = ("USER=2209150318", f"PASSWORD={PASSWORD}", "/qn")

    @classmethod
    def setUpClass(cls):
        cls.open_session(*cls.INSTALL)
        # The installer started the user's icon: each test starts its own.
        cls.quit_trays()

    @classmethod
    def quit_trays(cls):
        """Ends every icon of the prefix (the installer's too), by its menu."""
        program = os.path.join(cls.program, f"{SERVICE}_tray.exe")
        if harness.processes_of(program):
            p = subprocess.Popen(
                cls.ns.command([WINE, "explorer", f"/desktop={DESKTOP},{SIZE[0]}x{SIZE[1]}",
                                os.path.join(BUILD, "tidewell_gui_driver.exe"), "tray-command",
                                QUIT]),
                env=cls.wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True)
            p.wait(timeout=60)
        assert harness.wait_gone(lambda: harness.processes_of(program), 15) == []

    @classmethod
    def before_install(cls):
        # Every program on the session's own desktop draws in the virtual
        # desktop, with its taskbar: also a tray the installer starts. Such
        # a tray gets the user's environment (HKCU\Environment), not the
        # installer's, and notes what it shows there too.
        cls.wine_tool("reg", "add", r"HKCU\Software\Wine\Explorer", "/v", "Desktop", "/d",
                      DESKTOP, "/f")
        cls.wine_tool("reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", DESKTOP,
                      "/d", f"{SIZE[0]}x{SIZE[1]}", "/f")
        cls.wine_tool("reg", "add", r"HKCU\Environment", "/v", "TIDEWELL_TRAY_RECORD", "/d",
                      cls.TRAY_RECORD, "/f")

    @classmethod
    def tool(cls, *argv, timeout=60):
        return cls.wine_tool(*argv, timeout=timeout)

    def in_desktop(self, *argv, env=None):
        """A program in the virtual desktop, as its own process group."""
        return subprocess.Popen(
            self.ns.command([WINE, "explorer", f"/desktop={DESKTOP},{SIZE[0]}x{SIZE[1]}", *argv]),
            env=env or self.wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)

    def driver(self, *args):
        """The tests' driver, in the desktop (where the icon's window is)."""
        p = self.in_desktop(os.path.join(BUILD, "tidewell_gui_driver.exe"), *args)
        p.wait(timeout=60)

    def wait_look(self, look, seconds=20):
        self.wait_tray(lambda _: self.tray_view()[1] == look, seconds, look)

    def start_tray(self):
        if os.path.exists(self.tray_record_path()):
            os.remove(self.tray_record_path())
        tray = self.in_desktop(os.path.join(self.program, f"{SERVICE}_tray.exe"),
                               env=dict(self.wine.env, TIDEWELL_TRAY_RECORD=self.TRAY_RECORD))
        self.addCleanup(self.stop, tray)
        self.wait_tray(lambda lines: any(l[0] == "view" for l in lines), 30, "a first view")
        return tray

    def tray_programs(self):
        return harness.processes_of(os.path.join(self.program, f"{SERVICE}_tray.exe"))

    def stop(self, tray):
        # By the icon's own program: `explorer /desktop=` may end once it
        # has started it.
        if self.tray_programs():
            self.driver("tray-command", QUIT)
        harness.wait_gone(lambda: harness.processes_of(
            os.path.join(self.program, f"{SERVICE}_tray.exe")), 15)
        try:
            os.killpg(tray.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        tray.wait()

    def desktop_window(self):
        p = subprocess.run(self.ns.command(["xdotool", "search", "--sync", "--limit", "1",
                                            "--name", f"^{DESKTOP}"]),
                           env=self.wine.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout.strip()

    def shoot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, name)
        subprocess.run(self.ns.command(["import", "-window", self.desktop_window(), path]),
                       env=self.wine.env, check=True, capture_output=True, timeout=60)
        return path

    def corner_colours(self, path):
        """The colours at the taskbar's right end, where the icon is drawn."""
        w, h = SIZE
        p = subprocess.run(["convert", path, "-crop", f"60x30+{w - 60}+{h - 30}", "txt:-"],
                           capture_output=True, text=True, check=True, timeout=60)
        return set(re.findall(r"#([0-9A-F]{6})", p.stdout))

    def shoot_badge(self, name, colour, seconds=15):
        """A screenshot once the icon's badge shows in `colour` (RRGGBB, give
        or take the desktop's rounding): Wine's taskbar draws it in its own
        time."""
        want = bytes.fromhex(colour)
        deadline = time.monotonic() + seconds
        while True:
            path = self.shoot(name)
            seen = self.corner_colours(path)
            if any(all(abs(a - b) <= 2 for a, b in zip(bytes.fromhex(c), want)) for c in seen):
                return path
            if time.monotonic() > deadline:
                raise AssertionError(f"{name}: no badge in #{colour} at the taskbar's end: {sorted(seen)}")
            time.sleep(0.3)

    def test_the_icon_and_its_notices_follow_the_state(self):
        self.start_servers()
        self.set_probe(204)
        self.start_tray()
        self.wait_look("online", 30)
        self.shoot_badge("tray-online.png", GREEN)

        self.steer_portal("portal_body", "账号或密码错误，请重新输入".encode())
        self.set_probe(200)
        self.wait_look("refused")
        self.assertIn("HTTP 200：账号或密码错误，请重新输入", self.tray_view()[2])
        self.shoot_badge("tray-refused.png", RED)

        self.set_probe(204)
        self.wait_look("online")
        self.tool("sc", "stop", SERVICE)
        self.wait_look("stopped")
        self.shoot_badge("tray-service-stopped.png", GREY)
        # Said once the stop has lasted (a restart says nothing).
        self.wait_tray(lambda lines: ["notice", "服务已停止"] in [l[:2] for l in lines], 10,
                       "the stop said")
        self.tool("sc", "start", SERVICE)
        self.wait_look("online", 30)

        notices = [l[1] for l in self.tray_lines() if l[0] == "notice"]
        self.assertEqual(notices, ["断网了，正在重新登录", "登录没有成功", "已连上外网",
                                   "服务已停止", "已连上外网"])
        for line in self.tray_lines():
            for secret in ("2209150318", PASSWORD):
                self.assertNotIn(secret, "\t".join(line))

    def test_a_single_icon_a_session_through_explorer_starting_again(self):
        self.start_servers()
        self.set_probe(204)
        self.start_tray()
        self.wait_look("online", 30)
        # A second one ends at once: one icon a session.
        second = self.in_desktop(os.path.join(self.program, f"{SERVICE}_tray.exe"),
                                 env=dict(self.wine.env, TIDEWELL_TRAY_RECORD=self.TRAY_RECORD))
        self.addCleanup(lambda: second.poll() is None and os.killpg(second.pid, signal.SIGKILL))
        self.wait_tray(lambda lines: ["quit", "another runs"] in lines, 30, "the second one end")
        # TaskbarCreated with the icon still there (the main display's scale
        # changed, or any program sent it): the icon is kept up to date.
        self.driver("taskbar-created")
        self.assertEqual(len(self.tray_programs()), 1)
        self.shoot_badge("tray-after-taskbar-created.png", GREEN)
        self.steer_portal("portal_body", "账号或密码错误，请重新输入".encode())
        self.set_probe(200)
        self.wait_look("refused")
        self.assertEqual(self.tray_view()[3], "held", self.tray_view())
        self.shoot_badge("tray-after-taskbar-created-refused.png", RED)
        self.assertIn(["notice", "登录没有成功"], [l[:2] for l in self.tray_lines()])
        # Explorer started again: a taskbar without the icon. It comes back
        # as the state stands now.
        self.driver("remove-icon")
        self.set_probe(204)
        self.driver("taskbar-created")
        self.wait_look("online")
        self.assertEqual(self.tray_view()[3], "held", self.tray_view())
        self.shoot_badge("tray-put-back.png", GREEN)
        # Its menu, by a right click on it.
        window = self.desktop_window()
        subprocess.run(self.ns.command(["xdotool", "mousemove", "--window", window,
                                        str(SIZE[0] - 14), str(SIZE[1] - 14), "click", "3"]),
                       env=self.wine.env, check=True, capture_output=True, timeout=60)
        # Onto the menu, so that the icon's tip does not cover it.
        subprocess.run(self.ns.command(["xdotool", "mousemove_relative", "--", "-40", "-40"]),
                       env=self.wine.env, check=True, capture_output=True, timeout=60)
        time.sleep(1)
        self.shoot("tray-menu.png")
        subprocess.run(self.ns.command(["xdotool", "key", "Escape"]), env=self.wine.env,
                       capture_output=True, timeout=60)
        # 设置… opens the settings window (which Windows elevates first).
        self.driver("tray-command", "101")
        self.wait_tray(lambda lines: ["opened", "settings"] in lines, 20, "the settings window")
        settings = os.path.join(self.program, f"{SERVICE}_settings.exe")
        harness.wait_gone(lambda: [] if harness.processes_of(settings) else [None], 20)
        # Again, while it is open: the one window comes to the front, no
        # second one opens.
        time.sleep(2)
        self.driver("tray-command", "101")
        self.wait_tray(lambda lines: lines.count(["opened", "settings"]) == 2, 20, "it asked again")
        time.sleep(3)
        self.assertEqual(len(harness.processes_of(settings)), 1)
        for pid in harness.processes_of(settings):
            os.kill(pid, signal.SIGKILL)

    def test_an_upgrade_brings_the_icon_back(self):
        self.start_servers()
        self.set_probe(204)
        self.start_tray()
        self.wait_look("online", 30)
        # The old version's removal ends every icon; the new version starts
        # one again in each session with a user, as that user.
        newer = self.build_msi(newer_version())
        self.tool("msiexec", "/i", windows_path(newer), "/qn", timeout=240)
        lines = self.wait_tray(lambda lines: ["quit", "uninstalled"] in lines, 30, "its end")
        ended = lines.index(["quit", "uninstalled"])
        self.wait_tray(lambda lines: any(l[0] == "view" and l[1] == "online"
                                         for l in lines[ended + 1:]), 60, "the icon back")
        self.assertEqual(len(self.tray_programs()), 1)
        self.shoot_badge("tray-after-upgrade.png", GREEN)
        # As the other tests found it: this version, no icon.
        self.tool("msiexec", "/x", windows_path(newer), "/qn", timeout=180)
        self.tool("msiexec", "/i", windows_path(msi_path()), *self.INSTALL, timeout=180)
        self.quit_trays()

    def build_msi(self, version):
        """An MSI of `version` built anew from the same programs."""
        build = os.path.dirname(harness.binary())
        work = tempfile.mkdtemp(dir=build)
        self.addCleanup(shutil.rmtree, work, True)
        for exe in ("", "_setup", "_edit", "_settings", "_tray"):
            shutil.copy(os.path.join(build, f"{SERVICE}{exe}.exe"), work)
        subprocess.run([os.path.join(harness.HERE, "../../packaging/windows/build-msi.sh"), work,
                        version], check=True, capture_output=True,
                       env={**os.environ, "TIDEWELL_BUILD_ID": "rebuilt-by-a-test"})
        return os.path.join(work, f"{SERVICE}-{version}-x64.msi")

    def test_the_uninstall_takes_it_away(self):
        self.start_servers()
        self.set_probe(204)
        self.start_tray()
        # The icon ends by itself, and its program goes with the rest.
        self.tool("msiexec", "/x", windows_path(msi_path()), "/qn", timeout=180)
        self.wait_tray(lambda lines: ["quit", "uninstalled"] in lines, 30, "its end")
        self.assertEqual(harness.wait_gone(lambda: harness.processes_of(
            os.path.join(self.program, f"{SERVICE}_tray.exe")), 15), [])
        self.assertFalse(os.path.exists(os.path.join(self.program, f"{SERVICE}_tray.exe")))


if __name__ == "__main__":
    main(("Xvfb", "xdotool", "import", "convert"))
