#!/usr/bin/env python3
"""test_container.py build/container LINUX-PROGRAM: the container images
that packaging/container/build.sh made. Their archives as `docker save`
writes them and the multi-platform OCI archive, read here; the ARM and arm64
programs in their layers under qemu; the amd64 image run with Debian's
podman (runc, a store of its own) inside a test namespace, against the fake
probe host and portal."""
import datetime
import hashlib
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

import harness
from harness import FakeServerCase, NS_IP, TestNamespace, require_root
from test_watch import OUTAGE, PASSWORD, PORTAL_OK, expected_query

FOLDER = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
LINUX = os.path.abspath(sys.argv.pop(2)) if len(sys.argv) > 2 else None
NAME = "tidewell-autologin"
NAME_OF_PROGRAM = "Tidewell_Net_AutoLogin"
UID = 65532
PLATFORMS = {"amd64": ("amd64", None), "arm64": ("arm64", None), "arm-v7": ("arm", "v7"),
             "arm-v6": ("arm", "v6")}
# The CPU each program runs on here; None: this machine's.
QEMU = {"amd64": None, "arm64": ("qemu-aarch64-static", "cortex-a53"),
        "arm-v7": ("qemu-arm-static", "cortex-a7"), "arm-v6": ("qemu-arm-static", "arm1176")}


def version():
    with open(os.path.join(harness.HERE, "../../CMakeLists.txt")) as f:
        return re.search(r"^project\([^)]* VERSION ([0-9.]+)", f.read(), re.M)[1]


VERSION = version()


def archive(platform):
    return os.path.join(FOLDER, f"{NAME}_{VERSION}_{platform}.tar")


def read_archive(path):
    """manifest.json's one image, its config and its layer's files by name."""
    with tarfile.open(path) as tar:
        [image] = json.load(tar.extractfile("manifest.json"))
        config = json.load(tar.extractfile(image["Config"]))
        [layer] = image["Layers"]
        files = tarfile.open(fileobj=io.BytesIO(tar.extractfile(layer).read()))
        repositories = json.load(tar.extractfile("repositories"))
    return image, config, files, repositories


class ArchiveTest(unittest.TestCase):
    """What a Docker engine, old or new, reads of each archive."""

    def test_each_archive_is_what_docker_save_writes(self):
        for platform, (arch, variant) in PLATFORMS.items():
            with self.subTest(platform):
                image, config, files, repositories = read_archive(archive(platform))
                tags = [f"{NAME}:latest", f"{NAME}:{VERSION}"]
                self.assertEqual(sorted(image["RepoTags"]), sorted(tags))
                self.assertEqual(sorted(repositories[NAME]), sorted(["latest", VERSION]))
                self.assertEqual((config["architecture"], config.get("variant"), config["os"]),
                                 (arch, variant, "linux"))
                run = config["config"]
                self.assertEqual(run["User"], f"{UID}:{UID}")
                self.assertEqual(run["Entrypoint"], ["/usr/bin/tidewell-container"])
                self.assertEqual(sorted(run["Env"]), ["TIDEWELL_FOLD_REPEATS=1",
                                                      "TIDEWELL_FOLLOW_NETWORK=1", "TZ=CST-8"])
                # Exec form: the image has no shell.
                self.assertEqual(run["Healthcheck"]["Test"],
                                 ["CMD", "/usr/bin/tidewell-container", "--health"])
                # The same bytes from every build of the same sources: no
                # working container's id, every entry dated by the commit.
                self.assertNotIn("container", config)
                with tarfile.open(archive(platform)) as tar:
                    dates = {m.mtime for m in tar.getmembers()}
                self.assertEqual(len(dates), 1)
                labels = run["Labels"]
                self.assertEqual(labels["org.opencontainers.image.version"], VERSION)
                self.assertEqual(labels["org.opencontainers.image.title"], NAME)
                self.assertIn("org.opencontainers.image.description", labels)
                # The program (also the entry, by a link), a user and its
                # folder: no shell, nothing else.
                members = {m.name: m for m in files.getmembers()}
                self.assertEqual(sorted(n for n, m in members.items() if not m.isdir()),
                                 ["etc/group", "etc/passwd", "usr/bin/Tidewell_Net_AutoLogin",
                                  "usr/bin/tidewell-container"])
                self.assertEqual((members["data"].uid, members["data"].mode & 0o7777), (UID, 0o700))
                program = members["usr/bin/Tidewell_Net_AutoLogin"]
                self.assertEqual((program.uid, program.mode & 0o7777), (0, 0o755))
                entry = members["usr/bin/tidewell-container"]
                self.assertEqual((entry.issym(), entry.linkname), (True, "Tidewell_Net_AutoLogin"))
                # Small: what a registry keeps, and what a download takes.
                with open(archive(platform), "rb") as f:
                    raw = f.read()
                compressed = len(subprocess.run(["gzip", "-9n"], input=raw, check=True,
                                                capture_output=True).stdout)
                print(f"{platform}: {len(raw)} bytes, {compressed} compressed")
                self.assertLessEqual(len(raw), 600_000)
                # The README quotes what was measured: within 2 % of it.
                with open(os.path.join(os.path.dirname(__file__), "../../README.md"),
                          encoding="utf-8") as f:
                    readme = f.read()
                sizes = re.search(r"`\.tar` 是 ([\d,]+) 字节（[^）]*）和 ([\d,]+) 字节", readme)
                self.assertIsNotNone(sizes, "the README quotes no image sizes")
                quoted = [int(n.replace(",", "")) for n in sizes.groups()]
                self.assertTrue(any(abs(q - len(raw)) / len(raw) < 0.02 for q in quoted),
                                (platform, len(raw), quoted))

    def test_the_oci_archive_names_every_platform(self):
        with tarfile.open(os.path.join(FOLDER, f"{NAME}_{VERSION}_oci.tar")) as tar:
            index = json.load(tar.extractfile("index.json"))
            blob = lambda digest: json.load(tar.extractfile("blobs/sha256/" + digest[7:]))
            [top] = index["manifests"]
            listed = blob(top["digest"])["manifests"]
            platforms = sorted((m["platform"]["architecture"], m["platform"].get("variant"))
                               for m in listed)
            for m in listed:
                config = blob(blob(m["digest"])["config"]["digest"])
                self.assertEqual((config["architecture"], config.get("variant")),
                                 (m["platform"]["architecture"], m["platform"].get("variant")))
        self.assertEqual(platforms, sorted(PLATFORMS.values(), key=lambda p: (p[0], p[1] or "")))

    def test_every_program_prints_the_help_of_the_linux_build(self):
        linux = subprocess.run([NAME_OF_PROGRAM, "-help"], executable=LINUX, capture_output=True,
                               env=harness.CLEAN_ENV, timeout=30)
        for platform in PLATFORMS:
            with self.subTest(platform), tempfile.TemporaryDirectory() as tmp:
                _, _, files, _ = read_archive(archive(platform))
                program = os.path.join(tmp, "Tidewell_Net_AutoLogin")
                with open(program, "wb") as f:
                    f.write(files.extractfile("usr/bin/Tidewell_Net_AutoLogin").read())
                os.chmod(program, 0o755)
                emulator = QEMU[platform]
                if emulator:
                    argv = [shutil.which(emulator[0]) or emulator[0], "-0", NAME_OF_PROGRAM,
                            "-cpu", emulator[1], program, "-help"]
                    mine = subprocess.run(argv, capture_output=True, env=harness.CLEAN_ENV,
                                          timeout=60)
                else:
                    mine = subprocess.run([NAME_OF_PROGRAM, "-help"], executable=program,
                                          capture_output=True, env=harness.CLEAN_ENV, timeout=30)
                self.assertEqual((mine.stdout, mine.stderr, mine.returncode),
                                 (linux.stdout, linux.stderr, linux.returncode))


class Podman:
    """Debian's podman with a store of its own, runc (crun cannot start a
    container on these machines), and limits these machines allow."""

    def __init__(self, folder):
        self.folder = folder
        self.global_args = ["--root", os.path.join(folder, "storage"),
                            "--runroot", os.path.join(folder, "run"), "--storage-driver", "vfs",
                            "--runtime", "runc", "--cgroup-manager", "cgroupfs",
                            "--events-backend", "file"]
        self.env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": folder, "LANG": "C.UTF-8",
                    "XDG_RUNTIME_DIR": os.path.join(folder, "xdg"),
                    "CONTAINERS_CONF": os.path.join(folder, "containers.conf")}
        with open(self.env["CONTAINERS_CONF"], "w") as f:
            f.write("")

    def command(self, *args):
        # In a network namespace of its own, with nothing but lo: on a
        # machine without /etc/hosts podman's Go code asks the machine's
        # resolver for "localhost". The containers' networks are given by
        # path, or made anew.
        return ["unshare", "-n", shutil.which("podman") or "/usr/bin/podman", *self.global_args,
                *args]

    def run(self, *args, check=True, timeout=120, env=None):
        p = subprocess.run(self.command(*args), capture_output=True, text=True, timeout=timeout,
                           env={**self.env, **(env or {})}, stdin=subprocess.DEVNULL)
        if check and p.returncode != 0:
            raise AssertionError(f"podman {args}: {p.returncode} {p.stdout} {p.stderr}")
        return p

    def run_args(self, network, name, *extra):
        """`podman run` for the image: locked down as the README runs it, in
        `network` (a test namespace's path, or none: the daemon can look
        nothing up there)."""
        assert network == "none" or network.startswith("ns:/run/netns/tidewell-e2e-"), network
        # The test namespace's resolver, not the machine's, which podman
        # would copy in: the probe host's name is looked up there.
        dns = ["--dns", "127.0.0.1"] if network != "none" else []
        return ["run", "--pull", "never", "--name", name, "--network", network, *dns,
                "--read-only", "--cap-drop=ALL",
                "--security-opt", "no-new-privileges", "--ulimit", "nofile=1024:1024",
                "--ulimit", "nproc=1024:1024", *extra, f"{NAME}:{VERSION}"]

    def leftovers(self):
        """conmon and container processes of this store still running."""
        mark = os.fsencode(self.folder)
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/cmdline", "rb") as f:
                        if mark in f.read():
                            found.append(int(entry))
                except OSError:
                    pass
        return found


class ContainerTest(FakeServerCase, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tidewell-podman-")
        cls.podman = Podman(cls.work)
        # Where containers cannot run (no runtime, no namespaces, the
        # capabilities podman needs dropped), say why.
        p = cls.podman.run("load", "-q", "-i", archive("amd64"), check=False)
        if p.returncode == 0:
            p = cls.podman.run(*cls.podman.run_args("none", "probe"), check=False)
            cls.podman.run("rm", "-f", "probe", check=False)
        if p.returncode not in (0, 1):
            shutil.rmtree(cls.work, True)
            raise unittest.SkipTest(f"containers cannot run here: {p.stderr.strip()[-500:]}")

    @classmethod
    def tearDownClass(cls):
        cls.podman.run("rm", "-a", "-f", "-t", "0", check=False)
        left = harness.wait_gone(cls.podman.leftovers, harness.END_WAIT)
        subprocess.run(["chmod", "-R", "u+w", cls.work], capture_output=True)
        shutil.rmtree(cls.work, True)
        assert not left, f"podman left {harness.describe(left)}"

    def setUp(self):
        super().setUp()
        self.name = f"tidewell-{self.id().rsplit('.', 1)[1][5:40]}"
        self.addCleanup(self.podman.run, "rm", "-f", "-t", "0", self.name, check=False)

    def start(self, ns, *extra, env=None):
        """The image, attached, its network the test namespace ns (run_args
        refuses any other). Podman itself stays out of it: `ip netns exec`
        would hide the cgroup mounts that runc needs."""
        argv = self.podman.command(
            *self.podman.run_args(f"ns:/run/netns/{ns.name}", self.name, *extra))
        p = subprocess.Popen(argv, env={**self.podman.env, **(env or {})},
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True)
        self.daemon = harness.Daemon(p, "/usr/bin/podman")
        return self.daemon

    def namespace(self):
        self.ns = TestNamespace()
        self.addCleanup(self.ns.close)
        return self.ns

    def state(self, field):
        return self.podman.run("inspect", "--format", "{{" + field + "}}", self.name).stdout.strip()

    def logins(self):
        return {e[len("portal "):] for e in self.events() if e.startswith("portal /")}

    def test_settings_from_the_environment_log_in_locked_down(self):
        ns = self.namespace()
        self.start_servers()
        self.set_probe(200)
        # The password only in podman's environment, never on its command line.
        d = self.start(ns, "-e", "TIDEWELL_USER=2209150318", "-e", "TIDEWELL_PASSWORD",
                       "-e", "TIDEWELL_NET_TYPE=telecom", env={"TIDEWELL_PASSWORD": PASSWORD})
        d.wait_for(OUTAGE + PORTAL_OK, 30)
        self.assertTrue(d.stdout_text().startswith(
            harness.BANNER + "✅ 配置加载成功！\n用户: 2209150318\n密码: ******\n运营商: telecom\n"
            "学生模式: false\n💻 使用本机模式进行认证\n"
            f"✅ 守护进程启动：认证IP={NS_IP} | 认证MAC=02:ab:cd:ef:12:34\n"), d.stdout_text())
        self.assertEqual(self.logins(),
                         {expected_query("2209150318%40telecom", NS_IP, "02abcdef1234")})
        # The probe host was asked, by its name through the resolver.
        self.assertTrue(self.probes(), self.events())
        self.assertTrue(any(e.startswith("dns query") for e in self.events()))
        # Not root, no capabilities, no way to gain any, a read-only root.
        pid = int(self.state(".State.Pid"))
        with open(f"/proc/{pid}/status") as f:
            status = dict(line.split(":\t", 1) for line in f.read().splitlines())
        self.assertEqual(status["Uid"].split()[:2], [str(UID), str(UID)])
        for caps in ("CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"):
            self.assertEqual(int(status[caps], 16), 0, caps)
        self.assertEqual(status["NoNewPrivs"].strip(), "1")
        with open(f"/proc/{pid}/mountinfo") as f:
            root = [line.split() for line in f if line.split()[4] == "/"]
        self.assertIn("ro", root[0][5].split(","))
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            self.assertEqual(f.read(), b"Tidewell_Net_AutoLogin\0")
        # Nor in its environment, once config.txt holds it.
        with open(f"/proc/{pid}/environ", "rb") as f:
            environ = f.read().split(b"\0")
        self.assertFalse([v for v in environ if v.startswith(b"TIDEWELL_PASSWORD")], environ)
        self.assert_password_nowhere(d)
        # A stop ends it at once (it is the container's first process, which
        # no signal ends by default).
        start = time.monotonic()
        self.podman.run("stop", "-t", "10", self.name)
        took = time.monotonic() - start
        print(f"stopped in {took:.2f} s")
        self.assertLess(took, 5)
        self.assertEqual(self.state(".State.ExitCode"), "143")

    def assert_password_nowhere(self, d):
        # Podman, conmon, runc and the container's processes: everything
        # this suite started (other suites may run beside it).
        secret = PASSWORD.encode()
        for pid in harness.descendants():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    self.assertNotIn(secret, f.read(), f"process {pid}")
            except OSError:
                pass
        d.pump(0.2)
        self.assertNotIn(secret, d.out + d.err)

    def test_the_password_from_a_secret_file_and_config_txt_from_data(self):
        ns = self.namespace()
        self.start_servers()
        self.set_probe(200)
        secrets = tempfile.mkdtemp(dir=self.work)
        with open(os.path.join(secrets, "password"), "w") as f:
            f.write(PASSWORD + "\n")  # as echo writes it
        os.chown(os.path.join(secrets, "password"), UID, UID)
        os.chmod(os.path.join(secrets, "password"), 0o400)
        d = self.start(ns, "-e", "TIDEWELL_USER=2209150318",
                       "-e", "TIDEWELL_PASSWORD_FILE=/run/secrets/tidewell_password",
                       "-v", f"{secrets}/password:/run/secrets/tidewell_password:ro")
        d.wait_for(OUTAGE + PORTAL_OK, 30)
        self.assertEqual(self.logins(), {expected_query("2209150318", NS_IP, "02abcdef1234")})
        self.assert_password_nowhere(d)
        self.podman.run("rm", "-f", "-t", "0", self.name)
        d.stop()

        # A file too long to be a password (a certificate mounted by
        # mistake) is refused, not cut to its first 4 KiB.
        with open(os.path.join(secrets, "big"), "w") as f:
            f.write("x" * 5000)
        os.chown(os.path.join(secrets, "big"), UID, UID)
        p = self.podman.run(*self.podman.run_args(
            "none", self.name, "-e", "TIDEWELL_USER=u",
            "-e", "TIDEWELL_PASSWORD_FILE=/run/secrets/tidewell_password",
            "-v", f"{secrets}/big:/run/secrets/tidewell_password:ro"), check=False)
        self.podman.run("rm", "-f", self.name, check=False)
        self.assertEqual((p.stdout, p.returncode),
                         ("❌ 错误: TIDEWELL_PASSWORD_FILE 指向的文件超过 4096 字节，不会是密码："
                          "请检查挂载的是不是密码文件\n", 1))

        self.forget_events()
        data = tempfile.mkdtemp(dir=self.work)
        with open(os.path.join(data, "config.txt"), "w") as f:
            f.write(f"User=2209150319\nPassword={PASSWORD}\nRouter_IP=10.9.88.77\n"
                    "Router_MAC=52:7E:19:C0:3B:D6\n")
        os.chmod(os.path.join(data, "config.txt"), 0o600)
        # A folder the container's user cannot enter: said, not passed over.
        p = self.podman.run(*self.podman.run_args("none", self.name, "-v", f"{data}:/data:ro"),
                            check=False)
        self.podman.run("rm", "-f", self.name, check=False)
        self.assertEqual((p.stdout, p.returncode), ("❌ 错误: chdir /data: Permission denied\n", 1))
        for path in (data, os.path.join(data, "config.txt")):
            os.chown(path, UID, UID)
        d = self.start(ns, "-v", f"{data}:/data:ro")
        d.wait_for(OUTAGE + PORTAL_OK, 30)
        self.assertEqual(self.logins(),
                         {expected_query("2209150319", "10.9.88.77", "527e19c03bd6")})

    def health(self):
        """"healthy" or "unhealthy", as `podman healthcheck run` ends."""
        p = self.podman.run("healthcheck", "run", self.name, check=False)
        self.assertIn(p.returncode, (0, 1), p.stderr)
        return "healthy" if p.returncode == 0 else "unhealthy"

    def check_output(self):
        logs = json.loads(self.podman.run("inspect", "--format", "{{json .State.Healthcheck.Log}}",
                                          self.name).stdout)
        return logs[-1]["Output"].strip()

    def wait_health(self, want, seconds=20):
        deadline = time.monotonic() + seconds
        while self.health() != want:
            self.assertLess(time.monotonic(), deadline, self.check_output())
            time.sleep(0.5)
        return self.check_output()

    def test_the_health_check_follows_the_daemons_state(self):
        ns = self.namespace()
        self.start_servers()
        with open(os.path.join(self.dir, "portal_body"), "wb") as f:
            f.write("账号或密码错误，请重新输入".encode())
        # The image's own check, with a short outage and a short silence
        # allowed for the test, in a zone given by its name.
        d = self.start(ns, "-e", "TIDEWELL_USER=2209150318", "-e", "TIDEWELL_PASSWORD",
                       "-e", "TZ=Asia/Shanghai",
                       "--health-cmd", '["/usr/bin/tidewell-container", "--health", "4", "15"]',
                       env={"TIDEWELL_PASSWORD": PASSWORD})
        d.wait_for(harness.STARTED, 30)
        output = self.wait_health("healthy")
        self.assertRegex(output, r"^外网正常（.* 起）$")
        # Its times are the daemon's, in Shanghai's time.
        since = datetime.datetime.strptime(output[len("外网正常（"):-len(" 起）")],
                                           "%Y-%m-%d %H:%M:%S")
        shanghai = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None) \
            + datetime.timedelta(hours=8)
        self.assertLess(abs((shanghai - since).total_seconds()), 120, output)

        self.set_probe(200)
        d.wait_for(OUTAGE, 10)
        output = self.wait_health("unhealthy")
        # A NAS shows this to every user: the HTTP status, not the answer.
        self.assertTrue(harness.public_refused(output), output)
        self.assertIn("docker logs 或 podman logs", output)
        self.assertNotIn("账号或密码错误", output)
        self.assertNotIn(PASSWORD, output)
        self.set_probe(204)
        self.wait_health("healthy")

        # A frozen daemon writes nothing: its silence makes it unhealthy.
        pid = int(self.state(".State.Pid"))
        os.kill(pid, signal.SIGSTOP)
        try:
            output = self.wait_health("unhealthy", 40)
            self.assertTrue(output.startswith("没有响应：守护程序从 "), output)
        finally:
            os.kill(pid, signal.SIGCONT)
        self.wait_health("healthy", 30)

    def test_an_outage_in_the_quiet_window_is_healthy(self):
        ns = self.namespace()
        self.start_servers()
        self.set_probe(200)
        d = self.start(ns, "-e", "TIDEWELL_USER=2209150318", "-e", "TIDEWELL_PASSWORD",
                       "-e", "TIDEWELL_STUDENT_MODE=1", "-e", f"TZ={harness.zone_where_it_is(3, 0)}",
                       "--health-cmd", '["/usr/bin/tidewell-container", "--health", "1"]',
                       env={"TIDEWELL_PASSWORD": PASSWORD})
        d.wait_for("🌙 学生模式：当前为禁网时段，暂停重连\n", 30)
        time.sleep(2)
        self.assertRegex(self.wait_health("healthy"),
                         r"^学生模式：禁网时段，暂停登录，到 \d{4}-\d\d-\d\d 06:00:00 为止$")
        self.assertEqual(self.logins(), set())

    def test_time_zones_by_name_or_refused(self):
        # The daemon takes the zone and goes on (to end, with no network,
        # at its address); a name the image cannot honour ends it first.
        # (musl's words for ENETUNREACH)
        no_network = "❌ 获取本机IP失败: connect udp 223.5.5.5:80: Network unreachable\n"
        cases = [("Asia/Tokyo", no_network), ("Etc/GMT-8", no_network), ("", no_network),
                 ("Mars/Base", "❌ 错误: TZ=Mars/Base 不是认得的时区：请写时区的名字（如 "
                  "Asia/Shanghai、Asia/Tokyo、Europe/Berlin、UTC），或 POSIX 格式（如 CST-8、"
                  "JST-9）；不设置 TZ 就是中国时间\n")]
        for zone, tail in cases:
            with self.subTest(zone):
                p = self.podman.run(*self.podman.run_args(
                    "none", self.name, "-e", "TIDEWELL_USER=u", "-e", "TIDEWELL_PASSWORD=p",
                    "-e", f"TZ={zone}"), check=False, timeout=60)
                self.podman.run("rm", "-f", self.name, check=False)
                self.assertEqual(p.returncode, 1)
                self.assertTrue(p.stdout.endswith(tail), p.stdout)

    def test_missing_or_wrong_settings_end_with_the_daemons_message(self):
        cases = [
            ("none", [], {}, harness.BANNER + "❌ 错误: 请在 'config.txt' 中填写用户名和密码\n"
             "💡 请编辑 config.txt 后重新运行本程序。\n"),
            ("a carrier the daemon refuses",
             ["-e", "TIDEWELL_USER=u", "-e", "TIDEWELL_PASSWORD", "-e", "TIDEWELL_NET_TYPE=ctcc"],
             {"TIDEWELL_PASSWORD": PASSWORD}, harness.BANNER + "❌ 错误: 错误：运营商类型必须为空、"
             "telecom、unicom或cmcc（不区分大小写），当前值: ctcc\n💡 请编辑 config.txt 后重新运行本程序。\n"),
            ("a password config.txt cannot hold", ["-e", "TIDEWELL_USER=u", "-e",
                                                   "TIDEWELL_PASSWORD"],
             {"TIDEWELL_PASSWORD": PASSWORD + " "},
             "❌ 错误: TIDEWELL_PASSWORD 的值里有换行，或首尾有空白：config.txt 写不下\n"),
            ("one of the router's two",
             ["-e", "TIDEWELL_USER=u", "-e", "TIDEWELL_PASSWORD=p", "-e",
              "TIDEWELL_ROUTER_IP=10.9.88.77"], {},
             "❌ 错误: TIDEWELL_ROUTER_IP 和 TIDEWELL_ROUTER_MAC 必须一起设置（路由器模式），"
             "或者都不设置（本机模式）\n"),
        ]
        for name, extra, env, out in cases:
            with self.subTest(name):
                p = self.podman.run(*self.podman.run_args("none", self.name, *extra), env=env,
                                    check=False)
                self.podman.run("rm", "-f", self.name, check=False)
                self.assertEqual((p.stdout, p.returncode), (out, 1), p.stderr)
                self.assertNotIn(PASSWORD, p.stdout + p.stderr)
                if name == "none":
                    self.assertIn("TIDEWELL_USER", p.stderr)


def main():
    require_root()
    if not FOLDER or LINUX is None:
        sys.exit("usage: test_container.py build/container LINUX-PROGRAM")
    missing = [t for t in ("podman", "runc", "qemu-aarch64-static") if shutil.which(t) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} missing (./scripts/setup.sh --tests installs them)")
        sys.exit(77)
    if not os.path.exists(archive("amd64")):
        print(f"skipped: no images in {FOLDER}: packaging/container/build.sh could not build "
              "them here (its output says why)")
        sys.exit(77)
    result = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
