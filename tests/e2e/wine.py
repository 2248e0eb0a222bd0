"""The Windows build under Wine, inside a test namespace.

Windows programs see the network interfaces of the wineserver they talk to,
so the wineserver for our prefix is started inside the namespace, kept for
the whole suite (each program then starts in a fraction of a second), and
ended with the suite. No wineserver for the prefix may run anywhere else:
any that does is ended first, and netns_guard.py refuses to start a program
while one runs in another namespace."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from harness import END_WAIT, describe, wait_gone
from netns_guard import wineservers

WINE = shutil.which("wine") or "/usr/bin/wine"

# The low byte of STATUS_DLL_INIT_FAILED, the status with which Wine 8 now and
# then ends a program before its first instruction (seen once in CI, with no
# output at all). Our programs never end with it, nor silently.
START_FAILED = 0xC0000142 & 0xFF


def lost_start(p):
    """Whether Wine failed to start the program at all, so that it did
    nothing: it ended before its first instruction, or the child that a name
    such as `sc` is started in died before it ran ("Internal error" from
    ShellExecuteEx). On a busy machine each is seen now and then (a few times
    in ten runs of the suites)."""
    def text(stream):
        return stream.decode("utf-8", "replace") if isinstance(stream, bytes) else stream

    out, err = text(p.stdout), text(p.stderr)
    # start.exe says so on its standard output.
    return ((p.returncode == START_FAILED and not out and not err)
            or "ShellExecuteEx failed: Internal error." in out + err)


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

    def call(self, *argv, timeout=120, text=False, lost=lost_start):
        """A Windows program inside the namespace, run again (at most twice)
        when Wine lost its start. Its output goes through files, not pipes,
        so that a process it leaves behind (a window, a service) holds
        nothing we wait on."""
        for attempt in range(3):
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                code = subprocess.run(self.ns.command([WINE, *argv]), env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                      start_new_session=True, timeout=timeout).returncode
                out.seek(0)
                err.seek(0)
                p = subprocess.CompletedProcess(argv, code, out.read(), err.read())
            if text:
                p.stdout = p.stdout.decode("utf-8", "replace")
                p.stderr = p.stderr.decode("utf-8", "replace")
            if attempt == 2 or not lost(p):
                return p
            print(f"Wine did not start {argv[0]} ({p.returncode}, {p.stdout!r}, {p.stderr!r}); "
                  "again", file=sys.stderr)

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
        """Ends the prefix's wineserver and every Wine process of it, and
        waits (with a bound) until they are gone: Wine's helper processes
        can take seconds to end after the server is told to."""
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        left = wait_gone(lambda: self.servers() + self.processes(), END_WAIT)
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        left = wait_gone(lambda: self.servers() + self.processes(), END_WAIT)
        if left:
            raise RuntimeError(f"Wine processes of {self.prefix} did not end: {describe(left)}")

    def servers(self):
        return wineservers(self.prefix) if os.path.isdir(self.prefix) else []

    def processes(self):
        """The live processes working for this prefix (their environment
        names it), the wineserver's helpers included."""
        mark = b"\0WINEPREFIX=" + os.fsencode(self.prefix) + b"\0"
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit() and int(entry) != os.getpid():
                try:
                    with open(f"/proc/{entry}/environ", "rb") as f:
                        if mark not in b"\0" + f.read():
                            continue
                    with open(f"/proc/{entry}/stat") as f:
                        if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                            continue
                    found.append(int(entry))
                except (OSError, IndexError):
                    pass
        return found


def require_wine():
    if shutil.which("wine") is None or shutil.which("wineserver") is None:
        print("skipped: Wine is missing (./scripts/setup.sh --tests installs it)")
        raise SystemExit(77)
