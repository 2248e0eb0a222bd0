"""The Windows build under Wine, inside a test namespace.

Windows programs see the network interfaces of the wineserver they talk to,
so the wineserver for our prefix is started inside the namespace, kept for
the whole suite (each program then starts in a fraction of a second), and
ended with the suite. No wineserver for the prefix may run anywhere else:
any that does is ended first, and netns_guard.py refuses to start a program
while one runs in another namespace."""
import os
import shutil
import subprocess
import time

from netns_guard import wineservers

WINE = shutil.which("wine") or "/usr/bin/wine"

# The low byte of STATUS_DLL_INIT_FAILED, the status with which Wine 8 now and
# then ends a program before its first instruction (seen once in CI, with no
# output at all). Our programs never end with it, nor silently.
START_FAILED = 0xC0000142 & 0xFF


class Wine:
    def __init__(self, ns, exe, prefix="wine-prefix"):
        self.ns = ns
        build = os.path.dirname(os.path.abspath(exe))
        self.prefix = os.path.join(build, prefix)
        home = os.path.join(build, "wine-home")
        os.makedirs(home, exist_ok=True)
        self.env = {
            "PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME": home,
            "LANG": "C.UTF-8",
            "TZ": "UTC",
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            # No Mono or Gecko installers, and no window.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "DISPLAY": "",
        }

    def run(self, *argv, timeout=120):
        """A Wine tool inside the namespace, with no pipes of ours to hold."""
        subprocess.run(self.ns.command(list(argv)), env=self.env, timeout=timeout, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, start_new_session=True)

    def __enter__(self):
        self.kill_server()
        if not os.path.isdir(self.prefix):
            self.run("wineboot", "-i", timeout=300)
            self.run("wineserver", "-w")
        self.run("wineserver", "-p")
        # Wine's own helper processes start now, not with (and holding the
        # pipes of) the first program under test.
        self.run("wineboot")
        return self

    def __exit__(self, *exc):
        self.kill_server()

    def kill_server(self):
        """Ends the prefix's wineserver and every Wine process of it."""
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        deadline = time.monotonic() + 10
        while self.servers() and time.monotonic() < deadline:
            time.sleep(0.1)

    def servers(self):
        return wineservers(self.prefix) if os.path.isdir(self.prefix) else []


def require_wine():
    if shutil.which("wine") is None or shutil.which("wineserver") is None:
        print("skipped: Wine is missing (./scripts/setup.sh --tests installs it)")
        raise SystemExit(77)
