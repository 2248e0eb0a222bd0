#!/usr/bin/env python3
"""test_harness.py PROGRAM: the harness's own checks, where package builders
and new users run the suites: a chroot (whose root is no mount point) and
processes in mount namespaces of their own."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import SKIP, require_root
from wine import START_FAILED, lost_start


def in_private_mounts(script, *args, **kwargs):
    """A shell script run in a mount namespace of its own, so that its
    mounts vanish with it."""
    return subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                             "sh", *args], **kwargs)


class ProcessesOfTest(unittest.TestCase):
    def test_a_program_is_found_under_another_path(self):
        # The program runs from a bind mount that only its own mount
        # namespace has: /proc/PID/exe then names a path we do not see.
        with tempfile.TemporaryDirectory() as home, tempfile.TemporaryDirectory() as elsewhere:
            program = os.path.join(home, "tidewell-sleeper")
            shutil.copy(shutil.which("sleep"), program)
            p = in_private_mounts('mount --bind "$1" "$2" && exec "$2/tidewell-sleeper" 30',
                                  home, elsewhere, start_new_session=True)
            try:
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline:
                    try:
                        if os.path.basename(os.readlink(f"/proc/{p.pid}/exe")) == \
                                "tidewell-sleeper":
                            break
                    except OSError:
                        pass
                    time.sleep(0.05)
                self.assertNotEqual(os.readlink(f"/proc/{p.pid}/exe"), program)
                self.assertEqual(harness.processes_of(program), [p.pid])
            finally:
                os.killpg(p.pid, 9)
                p.wait()


class LeakCheckTest(unittest.TestCase):
    """The check after every suite for processes of the program under test
    left running: it gives a process that is ending time to end, and fails a
    suite whose process does not, naming it."""

    def run_suite(self, mode, wait):
        """leak_suite.py with a copy of sh as the program under test: its
        output, status, how long it took, and what it left running."""
        with tempfile.TemporaryDirectory() as tmp:
            standin = os.path.join(tmp, "tidewell-standin")
            shutil.copy(os.path.realpath(shutil.which("sh")), standin)
            start = time.monotonic()
            p = subprocess.run([sys.executable, os.path.join(harness.HERE, "leak_suite.py"),
                                standin, mode], env={**os.environ, "TIDEWELL_END_WAIT": str(wait)},
                               capture_output=True, text=True, timeout=120)
            return p, time.monotonic() - start, harness.processes_of(standin)

    def test_a_process_that_ends_slowly_passes(self):
        p, took, left = self.run_suite("slow", 30)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertGreater(took, 3)
        self.assertIn("tidewell-standin ended", p.stdout)
        self.assertEqual(left, [])

    def test_a_process_that_never_ends_fails_with_its_name(self):
        p, took, left = self.run_suite("never", 4)
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        self.assertRegex(p.stdout, r"FAILED: processes of \S+/tidewell-standin still running 4 s "
                                   r"after the suite: \d+ \(\S+/tidewell-standin -c trap '' TERM;")
        self.assertGreater(took, 4)
        self.assertEqual(left, [])


class RequireRootTest(unittest.TestCase):
    def test_a_chroot_skips_with_the_reason(self):
        # A root that is a plain folder, as sbuild and pbuilder give: a
        # namespace can be made there, but not entered.
        with tempfile.TemporaryDirectory() as root:
            for link in ("bin", "lib", "lib64", "sbin"):
                if os.path.islink("/" + link):
                    os.symlink(os.readlink("/" + link), os.path.join(root, link))
            for folder in ("usr", "etc", "proc", "sys", "run", "tmp", "source"):
                os.makedirs(os.path.join(root, folder))
            script = ('for d in usr etc; do mount --rbind "/$d" "$1/$d"; done'
                      ' && mount --bind "$2" "$1/source" && mount -t proc proc "$1/proc"'
                      ' && mount -t sysfs sys "$1/sys" && mount -t tmpfs run "$1/run"'
                      ' && exec chroot "$1" /usr/bin/python3 -c "$3"')
            check = ("import sys; sys.path.insert(0, '/source/tests/e2e'); import harness; "
                     "harness.require_root(); print('usable')")
            source = os.path.dirname(os.path.dirname(harness.HERE))
            p = in_private_mounts(script, root, source, check, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
            out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, SKIP, out + err)
        self.assertTrue(out.startswith("skipped: cannot use a network namespace here: "), out)
        print(out, end="")


class FaketimeLeftoversTest(unittest.TestCase):
    @unittest.skipIf(shutil.which("faketime") is None, "faketime is missing")
    def test_what_a_killed_faketime_leaves_is_removed(self):
        p = subprocess.Popen([shutil.which("faketime"), "-f", "+0s", "sleep", "60"],
                             start_new_session=True)
        left = [f"/dev/shm/sem.faketime_sem_{p.pid}", f"/dev/shm/faketime_shm_{p.pid}"]
        deadline = time.monotonic() + 10
        while not all(map(os.path.exists, left)) and time.monotonic() < deadline:
            time.sleep(0.05)
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
        harness.wait_gone(lambda: harness.group_members(p.pid), harness.END_WAIT)
        # (Suites side by side may have removed them already: each cleans up.)
        harness.remove_faketime_leftovers()
        self.assertFalse(any(map(os.path.exists, left)))

    def test_those_of_a_running_process_stay(self):
        mine = [f"/dev/shm/sem.faketime_sem_{os.getpid()}", f"/dev/shm/faketime_shm_{os.getpid()}"]
        try:
            for path in mine:
                open(path, "x").close()
            harness.remove_faketime_leftovers()
            self.assertTrue(all(map(os.path.exists, mine)))
        finally:
            for path in mine:
                if os.path.exists(path):
                    os.remove(path)


class LostStartTest(unittest.TestCase):
    """A run Wine never started is run again; a program's own failure never
    is, or a real fault would be hidden behind retries."""

    def test_only_what_wine_lost_counts(self):
        internal = ("Application could not be started, or no application associated with the "
                    "specified file.\nShellExecuteEx failed: Internal error.\n")
        not_found = internal.replace("Internal error", "File not found")
        cases = [
            (START_FAILED, b"", b"", True),
            (START_FAILED, b"", internal.encode(), True),
            (1, internal, "\n", True),  # as start.exe writes it
            (1, "", internal, True),
            (1, internal.encode(), b"", True),
            (START_FAILED, b"", b"out of memory\n", False),
            (START_FAILED, b"1 line\n", b"", False),
            (1, not_found, "", False),
            (2, b"", b"", False),
            (0, b"", b"", False),
        ]
        for code, out, err, lost in cases:
            with self.subTest(code=code, out=out, err=err):
                self.assertIs(lost_start(subprocess.CompletedProcess([], code, out, err)), lost)


if __name__ == "__main__":
    require_root()
    if shutil.which("unshare") is None or shutil.which("chroot") is None:
        print("skipped: unshare and chroot are needed")
        sys.exit(SKIP)
    harness.main()
