#!/usr/bin/env python3
"""Config-file mode: the daemon started without -user and -passwd in a
temporary working directory. Every run happens inside a test namespace (one
without a route where the run must fail before any address lookup), so a
file that loads by mistake still reaches nothing."""
import hashlib
import os
import resource
import signal
import stat
import tempfile
import time
import unittest

from harness import BANNER, NS_IP, NS_MAC, TestNamespace, main, require_root

DIGEST = "d828483836ed72b768208d6f3418b62e5473d70ddf0bbd71e747b3feea0bc3b9"
HINT = "💡 请编辑 config.txt 后重新运行本程序。\n"
FIRST_RUN = "❌ 错误: 未找到配置文件，配置文件 'config.txt' 已创建，请先填写上网信息后重新运行程序\n"
ACCOUNT = "❌ 错误: 请在 'config.txt' 中填写用户名和密码\n"


def fault(text):
    return BANNER + "❌ 错误: " + text + "\n" + HINT


class ConfigFileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.closed = TestNamespace(route=False)

    @classmethod
    def tearDownClass(cls):
        cls.closed.close()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.path = os.path.join(self.dir.name, "config.txt")

    def write(self, text):
        with open(self.path, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)

    def run_closed(self, args=(), preexec=None):
        return self.closed.run(list(args), cwd=self.dir.name, preexec=preexec)

    def test_first_run_writes_the_template(self):
        self.assertEqual(self.run_closed(), (BANNER + FIRST_RUN + HINT, "", 1))
        with open(self.path, "rb") as f:
            written = f.read()
        self.assertEqual(hashlib.sha256(written).hexdigest(), DIGEST)
        self.assertEqual(len(written), 732)
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o600)
        before = os.stat(self.path)
        # Again, with the template untouched: the account error, the file as it was.
        self.assertEqual(self.run_closed(), (BANNER + ACCOUNT + HINT, "", 1))
        after = os.stat(self.path)
        self.assertEqual((after.st_mtime_ns, after.st_size, after.st_ino),
                         (before.st_mtime_ns, before.st_size, before.st_ino))

    def test_files_that_do_not_load(self):
        cases = [
            ("empty", "", ACCOUNT),
            ("lower-case keys", "user=u\npassword=p\n", ACCOUNT),
            ("bad carrier", "User=u\nPassword=p\nNet_Type=ctcc\n",
             "❌ 错误: 错误：运营商类型必须为空、telecom、unicom或cmcc（不区分大小写），当前值: ctcc\n"),
            ("long line", "User=u\nPassword=p\n" + "x" * 65536,
             "❌ 错误: line 3 is too long: over 65535 bytes\n"),
        ]
        for name, text, out in cases:
            with self.subTest(name):
                self.write(text)
                self.assertEqual(self.run_closed(), (BANNER + out + HINT, "", 1))
                with open(self.path, encoding="utf-8") as f:
                    self.assertEqual(f.read(), text)  # never rewritten

    def test_a_file_that_cannot_be_read(self):
        os.mkdir(self.path)
        self.assertEqual(self.run_closed(),
                         (fault("无法读取配置文件: read config.txt: Is a directory"), "", 1))

    def test_only_a_regular_file_is_read(self):
        # A FIFO would block the open; /dev/zero would never end.
        cases = [
            ("FIFO", lambda: os.mkfifo(self.path)),
            ("link to /dev/zero", lambda: os.symlink("/dev/zero", self.path)),
            ("link to /dev/null", lambda: os.symlink("/dev/null", self.path)),
        ]
        for name, make in cases:
            with self.subTest(name):
                make()
                start = time.monotonic()
                self.assertEqual(self.run_closed(),
                                 (fault("无法读取配置文件: open config.txt: not a regular file"),
                                  "", 1))
                self.assertLess(time.monotonic() - start, 5)
                os.remove(self.path)

    def test_a_file_past_one_mebibyte_is_refused(self):
        self.write("User=u\nPassword=p\n" + "#" * 60000 + "\n" * 1100000)
        self.assertEqual(self.run_closed(),
                         (fault("无法读取配置文件: read config.txt: larger than 1048576 bytes"),
                          "", 1))

    def test_a_template_that_cannot_be_created(self):
        # A dangling link: config.txt is not found, and the template is never
        # written through the link to wherever it points.
        target = os.path.join(os.path.dirname(self.path), "elsewhere.txt")
        os.symlink("elsewhere.txt", self.path)
        self.assertEqual(self.run_closed(),
                         (fault("无法创建配置文件: open config.txt: File exists"), "", 1))
        self.assertFalse(os.path.lexists(target))

    def test_a_failed_write_leaves_the_created_file(self):
        def no_room():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
        self.assertEqual(self.run_closed(preexec=no_room),
                         (fault("无法创建配置文件: write config.txt: File too large"), "", 1))
        self.assertEqual(os.path.getsize(self.path), 0)

    def test_filled_template_loads_and_the_file_wins(self):
        self.run_closed()  # writes the template
        with open(self.path, encoding="utf-8") as f:
            text = f.read()
        text = text.replace("\nUser=\n", "\nUser=2209150318\n")
        text = text.replace("\nPassword=\n", "\nPassword=Sample-Passw0rd\n")
        self.write(text)
        with TestNamespace() as ns:
            d = ns.start(["-studentmode", "-ip", "10.9.88.77", "-mac", "52:7E:19:C0:3B:D6",
                          "-nettype", "ctcc"], self.dir.name)
            try:
                d.wait_for("✅ 守护进程启动", 10)
                d.pump(0.3)
            finally:
                d.stop()
        self.assertEqual(d.stderr_text(), "")
        self.assertTrue(d.stdout_text().startswith(
            BANNER + "✅ 配置加载成功！\n用户: 2209150318\n密码: ******\n运营商: \n学生模式: false\n"
            "💻 使用本机模式进行认证\n"
            f"✅ 守护进程启动：认证IP={NS_IP} | 认证MAC={NS_MAC.lower()}\n"), d.stdout_text())

    def test_router_keys_from_the_file(self):
        cases = [
            ("both", "Router_IP=10.9.88.77\nRouter_MAC=52:7E:19:C0:3B:D6\n",
             "路由器模式: IP=10.9.88.77, MAC=52:7E:19:C0:3B:D6\n🌐 使用路由器模式进行认证\n"
             "✅ 守护进程启动：认证IP=10.9.88.77 | 认证MAC=52:7E:19:C0:3B:D6\n"),
            ("one alone means local mode", "Router_IP=10.9.88.77\n",
             f"💻 使用本机模式进行认证\n✅ 守护进程启动：认证IP={NS_IP} | 认证MAC={NS_MAC.lower()}\n"),
        ]
        with TestNamespace() as ns:
            for name, keys, tail in cases:
                with self.subTest(name):
                    self.write("User=u\nPassword=p\nNet_Type=Unicom\nStudent_Mode=1\n" + keys)
                    d = ns.start([], self.dir.name)
                    try:
                        d.wait_for("✅ 守护进程启动", 10)
                        d.pump(0.3)
                    finally:
                        d.stop()
                    self.assertTrue(d.stdout_text().startswith(
                        BANNER + "✅ 配置加载成功！\n用户: u\n密码: ******\n运营商: Unicom\n"
                        "学生模式: true\n" + tail), d.stdout_text())


if __name__ == "__main__":
    require_root()
    main()
