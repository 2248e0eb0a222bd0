"""Runs the built daemon as its users do and captures what it prints.

Two kinds of run:
- run_cli: only for command lines that end before any address lookup (help,
  option faults, start-up errors, config-file errors). Runs here.
- TestNamespace.start / .run: everything else, inside a network namespace of
  our own in which 10.9.1.3 (portal) and 10.9.1.4 (probe host) are local
  addresses and nothing leads out. The daemon is started through
  netns_guard.py, which refuses to run it anywhere else.
"""
import ctypes
import os
import re
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GUARD = os.path.join(HERE, "netns_guard.py")
def project_version():
    with open(os.path.join(HERE, "..", "..", "CMakeLists.txt")) as f:
        return re.search(r"^project\([^)]* VERSION ([0-9.]+)", f.read(), re.M)[1]


VERSION = project_version()
BANNER = f"🚀澜汐大学校园网自动登陆程序 (Tidewell_Net_AutoLogin {VERSION})\n"
NS_MAC = "02:AB:CD:EF:12:34"
NS_IP = "10.9.1.100"
PORTAL_IP = "10.9.1.3"
PROBE_IP = "10.9.1.4"
SPARE_IPS = ("10.9.1.5", "10.9.1.6")  # a second probe host, a proxy
SKIP = 77

# No proxy, no locale surprises: the daemon reads no variable, but libcurl
# honours the proxy ones.
CLEAN_ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "TZ": "UTC"}


def zone_where_it_is(hour, minute, second=0):
    """A POSIX TZ string under which it is now hour:minute:second on a
    weekday (the quiet window's days). Skips the test where no zone does
    (on a weekend such a time can lie more than the 24 hours away that a
    zone's offset may have)."""
    now = int(time.time())
    best = None
    for days in range(-3, 4):
        local = (now // 86400 + days) * 86400 + hour * 3600 + minute * 60 + second
        if time.gmtime(local).tm_wday < 5 and (best is None or abs(local - now) < abs(best)):
            best = local - now
    # POSIX counts the offset west of Greenwich: "CST-8" is eight hours east.
    sign, offset = ("-" if best >= 0 else "+"), abs(best)
    if offset >= 24 * 3600:
        raise unittest.SkipTest(f"no time zone puts it at {hour:02d}:{minute:02d} on a weekday now")
    return f"TWL{sign}{offset // 3600}:{offset % 3600 // 60:02d}:{offset % 60:02d}"


def binary():
    return os.path.abspath(sys.argv[1])


def run_cli(args, cwd=None, argv0=None):
    """Runs the daemon directly; returns (stdout, stderr, status) as text."""
    exe = binary()
    with tempfile.TemporaryDirectory() as tmp:
        p = subprocess.run([argv0 or exe] + list(args), executable=exe, cwd=cwd or tmp,
                           env=CLEAN_ENV, capture_output=True, timeout=20)
    return p.stdout.decode(), p.stderr.decode(), p.returncode


def sh(*cmd, check=True):
    return subprocess.run(cmd, check=check, capture_output=True, text=True)


class TestNamespace:
    """A network namespace of our own. With route=True it holds one veth
    interface (its peer stays inside and takes what leaves) owning
    10.9.1.100/24, 10.9.1.3/32, 10.9.1.4/32 and the spare addresses with a
    fixed MAC and a default route; the probe host's name maps to 10.9.1.4 and
    the only resolver is 127.0.0.1. With route=False it has only loopback.
    With probe_in_hosts=False the probe host's name is left to the resolver.
    Where the machine has no /etc/hosts (a fresh root), `ip netns exec` has
    nothing to lay ours over: the name is then left to the resolver too, which
    fake_servers.py plays."""

    def __init__(self, route=True, probe_in_hosts=True, route_index=None):
        self.name = f"tidewell-e2e-{os.getpid()}-{int(time.monotonic_ns() % 100000)}"
        self.etc = f"/etc/netns/{self.name}"
        sh("ip", "netns", "add", self.name)
        try:
            self.ip("link", "set", "lo", "up")
            os.makedirs(self.etc, exist_ok=True)
            if os.path.exists("/etc/hosts"):
                with open(os.path.join(self.etc, "hosts"), "w") as f:
                    f.write("127.0.0.1 localhost\n")
                    if probe_in_hosts:
                        f.write(f"{PROBE_IP} connect.rom.miui.com\n")
            # Without /etc/resolv.conf the C library asks 127.0.0.1 anyway.
            if os.path.exists("/etc/resolv.conf"):
                with open(os.path.join(self.etc, "resolv.conf"), "w") as f:
                    f.write("nameserver 127.0.0.1\n")
            if route:
                index = ["index", str(route_index)] if route_index else []
                sh("ip", "link", "add", "twe0", *index, "netns", self.name, "type", "veth",
                   "peer", "name", "twe1", "netns", self.name)
                self.ip("link", "set", "twe0", "address", NS_MAC)
                for addr in (NS_IP + "/24", PORTAL_IP + "/32", PROBE_IP + "/32",
                             *(ip + "/32" for ip in SPARE_IPS)):
                    self.ip("addr", "add", addr, "dev", "twe0")
                self.ip("link", "set", "twe0", "up")
                self.ip("link", "set", "twe1", "up")
                self.ip("route", "add", "default", "dev", "twe0", "src", NS_IP)
        except BaseException:
            self.close()
            raise

    def ip(self, *args):
        return sh("ip", "-n", self.name, *args)

    def add_interface(self, name, index, mac, up=True, carrier=True):
        """Adds a veth interface with the given index and MAC; its peer,
        name + "p", stays down unless carrier is wanted."""
        sh("ip", "link", "add", name, "index", str(index), "netns", self.name, "type", "veth",
           "peer", "name", name + "p", "netns", self.name)
        self.ip("link", "set", name, "address", mac)
        if up:
            self.ip("link", "set", name, "up")
        if carrier:
            self.ip("link", "set", name + "p", "up")

    def close(self):
        sh("ip", "netns", "del", self.name, check=False)
        shutil.rmtree(self.etc, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def command(self, argv):
        """argv run inside this namespace, with no guard."""
        return ["ip", "netns", "exec", self.name] + list(argv)

    def start(self, args, cwd, env=None, prefix=(), preexec=None, program=None):
        """Starts the daemon inside the namespace, stdout and stderr piped, in
        a process group of its own that stop() ends whole (a wrapper such as
        faketime runs the daemon as its child)."""
        argv = self.command([sys.executable, GUARD, self.name, "--", *prefix,
                             program or binary(), *args])
        remove_faketime_leftovers()
        # stdin from /dev/null: never a terminal that Wine would open a console on.
        return Daemon(subprocess.Popen(argv, cwd=cwd, env=env or CLEAN_ENV, preexec_fn=preexec,
                                       start_new_session=True, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE),
                      program or binary())

    def run(self, args, cwd=None, timeout=20, preexec=None):
        """Runs the daemon to its end inside the namespace: (stdout, stderr, status)."""
        with tempfile.TemporaryDirectory() as tmp:
            d = self.start(args, cwd or tmp, preexec=preexec)
            try:
                status = d.proc.wait(timeout=timeout)
            finally:
                d.stop()
            return d.stdout_text(), d.stderr_text(), status


class TwoLinks(TestNamespace):
    """A test namespace with two links, each to a namespace of its own that
    plays a campus network with its own portal and probe host (the same
    addresses on both) behind a gateway: twe1 holds 10.9.1.100/24 with a
    default route through 10.9.1.1, twe2 10.9.2.100/24 with a default route
    through 10.9.2.1 that the routes prefer less. Only a request bound to
    twe2 reaches the second network."""

    MACS = {1: "02:00:00:00:01:64", 2: "02:00:00:00:02:64"}

    def __init__(self):
        # The probe host is named in the namespace's hosts file, which
        # `ip netns exec` lays over the machine's: a root without one
        # (a fresh chroot) has nothing to lay it over.
        if not os.path.exists("/etc/hosts"):
            raise unittest.SkipTest("no /etc/hosts here: the probe host cannot be named in a "
                                    "namespace (ip netns exec lays a namespace's over it)")
        super().__init__(route=False)
        self.networks = {}
        try:
            for i in (1, 2):
                net = f"{self.name}-net{i}"
                sh("ip", "netns", "add", net)
                self.networks[i] = net
                sh("ip", "-n", net, "link", "set", "lo", "up")
                # The first network's servers are on its link, the second's
                # behind its gateway (on a link that is never taken away).
                if i == 2:
                    for addr in (PORTAL_IP, PROBE_IP, *SPARE_IPS):
                        sh("ip", "-n", net, "addr", "add", addr + "/32", "dev", "lo")
            # An answer from 10.9.1.3 over twe2 is the point, not a spoof:
            # for every link, also one made later.
            sh("ip", "netns", "exec", self.name, "sysctl", "-q", "-w",
               "net.ipv4.conf.all.rp_filter=0", "net.ipv4.conf.default.rp_filter=0")
            for i in (1, 2):
                self.link(i, f"twe{i}")
            for addr in (PORTAL_IP, PROBE_IP, *SPARE_IPS):
                sh("ip", "-n", self.networks[1], "addr", "add", addr + "/32", "dev", "twn1")
        except BaseException:
            self.close()
            raise

    def link(self, i, name):
        """Makes the link `name` to network i (its far end twn<i>), with its
        MAC, address and default route, as a cable plugged in does."""
        net = self.networks[i]
        sh("ip", "link", "add", name, "netns", self.name, "type", "veth",
           "peer", "name", f"twn{i}", "netns", net)
        self.ip("link", "set", name, "address", self.MACS[i])
        self.ip("addr", "add", f"10.9.{i}.100/24", "dev", name)
        self.ip("link", "set", name, "up")
        sh("ip", "-n", net, "addr", "add", f"10.9.{i}.1/24", "dev", f"twn{i}")
        sh("ip", "-n", net, "link", "set", f"twn{i}", "up")
        sh("ip", "-n", net, "route", "add", "default", "dev", f"twn{i}")
        self.ip("route", "add", "default", "via", f"10.9.{i}.1", "dev", name,
                "metric", str(i * 100))

    def network(self, i, argv):
        """argv run in network i's namespace."""
        return ["ip", "netns", "exec", self.networks[i]] + list(argv)

    def close(self):
        for net in getattr(self, "networks", {}).values():
            sh("ip", "netns", "del", net, check=False)
        super().close()


class Daemon:
    """A running daemon whose output is read as it arrives."""

    def __init__(self, proc, program=None):
        self.proc = proc
        self.program = program or binary()
        self.out = b""
        self.err = b""
        self.sel = selectors.DefaultSelector()
        self.sel.register(proc.stdout, selectors.EVENT_READ, "out")
        self.sel.register(proc.stderr, selectors.EVENT_READ, "err")

    def pump(self, seconds):
        """Reads whatever arrives within the given time."""
        deadline = time.monotonic() + seconds
        while self.sel.get_map():
            left = deadline - time.monotonic()
            if left <= 0:
                break
            for key, _ in self.sel.select(left):
                chunk = os.read(key.fileobj.fileno(), 65536)
                if not chunk:
                    self.sel.unregister(key.fileobj)
                elif key.data == "out":
                    self.out += chunk
                else:
                    self.err += chunk

    def wait_for(self, text, seconds):
        """Reads until stdout holds text; returns the time it took, or fails."""
        start = time.monotonic()
        want = text.encode()
        while want not in self.out:
            left = seconds - (time.monotonic() - start)
            if left <= 0 or not self.sel.get_map():
                raise AssertionError(f"no {text!r} in {self.stdout_text()!r} (stderr "
                                     f"{self.stderr_text()!r}, status {self.proc.poll()})")
            self.pump(min(left, 0.05))
        return time.monotonic() - start

    def pid(self):
        """The daemon's own process id (under a wrapper it is not ours)."""
        for pid in processes_of(self.program):
            try:
                if os.getsid(pid) == self.proc.pid:
                    return pid
            except OSError:
                pass
        raise AssertionError("the daemon is not running")

    def wait_count(self, text, count, seconds):
        """Reads until stdout holds text `count` times, or fails."""
        start = time.monotonic()
        want = text.encode()
        while self.out.count(want) < count:
            left = seconds - (time.monotonic() - start)
            if left <= 0 or not self.sel.get_map():
                raise AssertionError(f"not {count} times {text!r} in {self.stdout_text()!r}")
            self.pump(min(left, 0.05))

    def stdout_text(self):
        return self.out.decode()

    def stderr_text(self):
        return self.err.decode()

    def stop(self):
        """Ends the whole process group and waits, with a bound, until none of
        it is left: a killed process can take a while to go on a busy
        machine."""
        group = self.proc.pid
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        left = wait_gone(lambda: group_members(group), END_WAIT)
        if left:
            raise AssertionError(f"process group {group} still running {END_WAIT} s after "
                                 f"SIGKILL: {describe(left)}")
        self.pump(0.2)
        for f in (self.proc.stdout, self.proc.stderr):
            f.close()
        self.sel.close()
        remove_faketime_leftovers()


def remove_faketime_leftovers():
    """The faketime wrapper keeps a semaphore and shared memory named after
    its process id in /dev/shm and removes them only when it ends by itself.
    A killed one leaves them, and a later faketime that gets the same id
    cannot start ("sem_open: File exists"). Those of processes that are gone
    are removed."""
    try:
        names = os.listdir("/dev/shm")
    except OSError:
        return
    for name in names:
        m = re.fullmatch(r"(?:sem\.faketime_sem_|faketime_shm_)(\d+)", name)
        if m and not os.path.exists(f"/proc/{m.group(1)}"):
            try:
                os.unlink(os.path.join("/dev/shm", name))
            except OSError:
                pass


FAKE = os.path.join(HERE, "fake_servers.py")
STARTED = "✅ 守护进程启动："


class FakeServerCase:
    """For test cases with a namespace self.ns: a working folder self.dir of
    their own, fake_servers.py in the namespace, steered and read through
    files in that folder, and self.daemon stopped after each test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.daemon = None

    def tearDown(self):
        if self.daemon:
            self.daemon.stop()

    def start_servers(self, portal=True, silent_dns=False):
        if not portal:
            open(os.path.join(self.dir, "no_portal"), "w").close()
        if silent_dns:
            open(os.path.join(self.dir, "silent_dns"), "w").close()
        p = subprocess.Popen(self.ns.command([sys.executable, FAKE, self.dir]),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(p.wait)
        self.addCleanup(p.stdout.close)
        self.addCleanup(p.stdin.close)
        self.assertEqual(p.stdout.readline(), "ready\n")

    def steer_portal(self, name=None, value=None):
        """The portal answers as `name` says (a PORTAL_ROWS steer), or
        plainly with None."""
        for steer in ("portal_body", "portal_echo", "portal_counter"):
            if os.path.exists(os.path.join(self.dir, steer)):
                os.remove(os.path.join(self.dir, steer))
        if name == "portal_body":
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(value)
        elif name:
            self.set(name)

    def set_probe(self, status):
        self.set("probe_status", status)

    def set(self, name, value=""):
        """Writes one of fake_servers.py's steering files."""
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(str(value))

    def events(self):
        try:
            with open(os.path.join(self.dir, "events")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def after_start(self):
        """Everything printed after the daemon-start line."""
        out = self.daemon.stdout_text()
        start = out.index(STARTED)
        return out[out.index("\n", start) + 1:]

    def forget_events(self):
        if os.path.exists(os.path.join(self.dir, "events")):
            os.remove(os.path.join(self.dir, "events"))

    def probes(self):
        return [e for e in self.events() if e.startswith("probe ") and "connection" not in e]


REFUSED = "仍然断网：登录没有成功（"
# The 152-byte answer that, shown as markup in the router's page, changed
# root's password through LuCI's own RPC.
PAGE_SCRIPT = ("<img src=x onerror=\"L.require('rpc').then(r=>r.declare({object:'luci',"
               "method:'setPassword',params:['username','password']})('root','pwned'))\">")


def answered(tail):
    """A refusal whose status text ends with the portal's answer `tail`."""
    return lambda s: s.startswith(REFUSED) and s.endswith("HTTP 200：" + tail + "）")


def public_refused(s):
    """What every local user's face says of a refusal: the HTTP status and
    where to read the answer, never the answer."""
    return s.startswith(REFUSED) and re.search(r"HTTP 200（回答的内容见日志：[^（）：]+）", s) \
        and s.endswith("））")


def online(s):
    return s.startswith("外网正常（")


# What a portal may do, each with a test of the status text it must give on
# the administrator's faces and one for the faces every local user reads:
# (name, steer for FakeServerCase.steer_portal or None for online, test, public test).
PORTAL_ROWS = [
    ("accepts", None, online, online),
    ("refuses with 200 and a body", ("portal_body", "账号或密码错误，请重新输入".encode()),
     answered("账号或密码错误，请重新输入"), public_refused),
    ("answers differently each turn", ("portal_counter",),
     lambda s: s.startswith(REFUSED) and re.search(r"HTTP 200：t=\d+）$", s), public_refused),
    ("a 1 MiB body", ("portal_body", b"x" * (1 << 20)),
     lambda s: s.startswith(REFUSED) and s.endswith("x…）") and len(s.encode()) < 600,
     public_refused),
    ("one line over 16 KiB", ("portal_body", b"y" * (17 * 1024) + b"\n"),
     lambda s: s.startswith(REFUSED) and s.endswith("y…）"), public_refused),
    ("NUL", ("portal_body", b"ok\0hidden"), answered("ok\ufffdhidden"), public_refused),
    ("invalid UTF-8", ("portal_body", b"ok\xff\xfe"), answered("ok\ufffd\ufffd"), public_refused),
    ("lines that look like the daemon's own",
     ("portal_body", "❌ 错误: 账号已被冻结\n✅ 守护进程启动：认证IP=1.2.3.4\n".encode()),
     answered("❌ 错误: 账号已被冻结 ✅ 守护进程启动：认证IP=1.2.3.4"), public_refused),
    ("an answer that echoes the request", ("portal_echo",),
     lambda s: s.startswith(REFUSED) and "user_password=******&" in s, public_refused),
    ("U+202E", ("portal_body", "ok\u202etxt.exe".encode()), answered("ok\ufffdtxt.exe"),
     public_refused),
    # Markup, escapes and a format's marks: shown as they came, as text.
    ("a script for the page", ("portal_body", PAGE_SCRIPT.encode()), answered(PAGE_SCRIPT),
     public_refused),
    ("markup that closes an attribute", ("portal_body", b'"><svg onload=alert(1)>'),
     answered('"><svg onload=alert(1)>'), public_refused),
    ("markup that closes a text area", ("portal_body", b"</textarea><b>x</b>"),
     answered("</textarea><b>x</b>"), public_refused),
    ("backslashes", ("portal_body", b"a\\b\\u0041 ends in \\"), answered("a\\b\\u0041 ends in \\"),
     public_refused),
    ("Chinese in \\u escapes", ("portal_body", rb'{"msg":"\u8d26\u53f7\u9519\u8bef %s %n"}'),
     answered(r'{"msg":"\u8d26\u53f7\u9519\u8bef %s %n"}'), public_refused),
]


def become_subreaper():
    """Makes the processes this suite starts stay its descendants when their
    parents end (a wrapper that execs, Wine's detached server and helpers,
    podman's conmon): they come back to this process instead of to init, so
    that what the suite started can be told from what other suites, run
    beside it, start from the same program."""
    if ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


become_subreaper()


def descendants():
    """Ids of the processes below this one."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = set(), [os.getpid()]
    while todo:
        for child in children.get(todo.pop(), ()):
            if child not in found:
                found.add(child)
                todo.append(child)
    return found


def processes_of(path):
    """Ids of the running processes this suite started (see
    become_subreaper) whose program is the file at path; for a Windows
    program, the Wine processes that run it; for another CPU's, the qemu
    processes that run it. A program is known by its file (device and
    inode), not by the text of /proc/PID/exe, which for a process in another
    mount namespace (`ip netns exec` makes one) need not be the path seen
    here."""
    windows = path.lower().endswith(".exe")
    name = os.path.basename(path).lower().encode()
    program = None if windows else os.stat(path)
    found = []
    for pid in sorted(descendants()):
        try:
            if windows:
                if "wine" not in os.path.basename(os.readlink(f"/proc/{pid}/exe")):
                    continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    args = f.read().lower().split(b"\0")
                if any(a.endswith(name) for a in args):
                    found.append(pid)
            else:
                st = os.stat(f"/proc/{pid}/exe")
                if (st.st_dev, st.st_ino) == (program.st_dev, program.st_ino):
                    found.append(pid)
                elif os.path.basename(os.readlink(f"/proc/{pid}/exe")).startswith("qemu-"):
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        args = f.read().split(b"\0")
                    if os.fsencode(os.path.abspath(path)) in args:
                        found.append(pid)
        except OSError:
            pass
    return found


# How long a process that was told to end may take to go before it counts as
# left running. Wine's processes can take seconds to end on a busy machine.
END_WAIT = float(os.environ.get("TIDEWELL_END_WAIT", "60"))


def wait_gone(find, seconds):
    """Polls find() until it returns nothing or `seconds` have passed;
    returns what it found last."""
    deadline = time.monotonic() + seconds
    found = find()
    while found and time.monotonic() < deadline:
        time.sleep(0.1)
        found = find()
    return found


def group_members(group):
    """Ids of the live processes (zombies not counted) in a process group."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if fields[0] != "Z" and int(fields[2]) == group:
                    found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def describe(pids):
    """Each process with its command line, for a failure message."""
    out = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().rstrip(b"\0").replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            args = "(gone)"
        out.append(f"{pid} ({args})")
    return ", ".join(out)


def require_root():
    """Skips the suite (exit 77, with the reason) where the test namespaces
    cannot be used: not root, no iproute2, or a container or chroot that
    lets a namespace be made but not entered (a chroot whose root is no
    mount point) or its loopback brought up."""
    if os.geteuid() != 0 or shutil.which("ip") is None:
        print("skipped: network namespace tests need root and iproute2")
        sys.exit(SKIP)
    name = f"tidewell-e2e-probe-{os.getpid()}"
    steps = (["ip", "netns", "add", name], ["ip", "-n", name, "link", "set", "lo", "up"],
             ["ip", "netns", "exec", name, "true"])
    try:
        for step in steps:
            done = subprocess.run(step, capture_output=True, text=True)
            if done.returncode != 0:
                reason = done.stderr.strip() or f"exited with {done.returncode}"
                print(f"skipped: cannot use a network namespace here: {' '.join(step)}: {reason}")
                sys.exit(SKIP)
    finally:
        subprocess.run(["ip", "netns", "del", name], capture_output=True)


def main():
    """Runs the suite; then fails it if any process of the binary under test
    is still running END_WAIT seconds after it (processes that are ending get
    that long), naming them, and ends those."""
    if len(sys.argv) < 2:
        sys.exit("usage: test_*.py PATH-TO-BINARY [unittest args]")
    result = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2, exit=False).result
    started = time.monotonic()
    left = wait_gone(lambda: processes_of(binary()), END_WAIT)
    if left:
        print(f"FAILED: processes of {binary()} still running {END_WAIT:g} s after the suite: "
              f"{describe(left)}")
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_gone(lambda: [p for p in left if p in processes_of(binary())], END_WAIT)
    elif time.monotonic() - started > 1:
        print(f"the last processes of {binary()} ended "
              f"{time.monotonic() - started:.1f} s after the suite")
    sys.exit(0 if result.wasSuccessful() and not left else 1)
