#!/usr/bin/env python3
"""leak_suite.py STAND-IN slow|never: a suite for test_harness.py whose one
test tells the stand-in (a copy of sh) to end and leaves it ending: slowly
(it takes three seconds after the signal) or never (it ignores the signal).
It shows what harness.main's check for processes left running makes of it."""
import os
import signal
import subprocess
import sys
import unittest

import harness

MODE = sys.argv.pop(2)
SCRIPTS = {"slow": "trap 'sleep 3; exit 0' TERM; echo ready; while :; do sleep 0.1; done",
           "never": "trap '' TERM; echo ready; while :; do sleep 0.1; done"}


class LeftEnding(unittest.TestCase):
    def test_told_to_end(self):
        p = subprocess.Popen([harness.binary(), "-c", SCRIPTS[MODE]], stdout=subprocess.PIPE,
                             start_new_session=True, text=True)
        self.assertEqual(p.stdout.readline(), "ready\n")
        p.stdout.close()
        os.kill(p.pid, signal.SIGTERM)
        p.returncode = 0  # not ours to wait for: the check after the suite is


if __name__ == "__main__":
    harness.main()
