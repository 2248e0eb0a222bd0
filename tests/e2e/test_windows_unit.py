#!/usr/bin/env python3
"""The Windows build of the unit tests, under Wine inside a test namespace:
the platform files (WinHTTP, Winsock, IP Helper, files) against the same
loopback servers as on Linux."""
import os
import subprocess
import sys

from harness import GUARD, TestNamespace, require_root
from wine import START_FAILED, WINE, Wine, require_wine


def main():
    require_root()
    require_wine()
    exe = os.path.abspath(sys.argv[1])
    with TestNamespace() as ns, Wine(ns, exe) as wine:
        for attempt in range(3):
            p = subprocess.run(ns.command([sys.executable, GUARD, ns.name, "--", WINE, exe,
                                           *sys.argv[2:]]), env=wine.env,
                               stdin=subprocess.DEVNULL, start_new_session=True, timeout=900)
            # GoogleTest ends with 0 or 1, never with Wine's start-up failure.
            if p.returncode != START_FAILED or attempt == 2:
                break
            print(f"Wine did not start the tests (status {START_FAILED}); again", file=sys.stderr)
    sys.exit(p.returncode)


main()
