#!/usr/bin/env python3
"""The Windows build of the unit tests, under Wine inside a test namespace:
the platform files (WinHTTP, Winsock, IP Helper, files) against the same
loopback servers as on Linux."""
import json
import os
import subprocess
import sys

from harness import GUARD, TestNamespace, require_root
from wine import START_FAILED, WINE, Wine, require_wine

# At most this many failed tests are run once more (see below); more than
# that is a fault, not Wine's timing.
RERUN_AT_MOST = 2


def failed_tests(report):
    """The failed tests named in a GoogleTest JSON report."""
    with open(report, encoding="utf-8") as f:
        suites = json.load(f)["testsuites"]
    return [f"{s['name']}.{t['name']}" for s in suites for t in s["testsuite"] if t.get("failures")]


def run_tests(ns, wine, exe, args):
    for attempt in range(3):
        p = subprocess.run(ns.command([sys.executable, GUARD, ns.name, "--", WINE, exe, *args]),
                           env=wine.env, stdin=subprocess.DEVNULL, start_new_session=True,
                           timeout=900)
        # GoogleTest ends with 0 or 1, never with Wine's start-up failure.
        if p.returncode != START_FAILED or attempt == 2:
            return p.returncode
        print(f"Wine did not start the tests (status {START_FAILED}); again", file=sys.stderr)


def main():
    require_root()
    require_wine()
    exe = os.path.abspath(sys.argv[1])
    report = os.path.join(os.path.dirname(exe), "unit-report.json")
    with TestNamespace() as ns, Wine(ns, exe) as wine:
        if os.path.exists(report):
            os.remove(report)
        code = run_tests(ns, wine, exe, [*sys.argv[2:],
                                         "--gtest_output=json:Z:" + report.replace("/", "\\")])
        # The same tests run on Linux one by one, strictly. Under Wine one
        # deadline test failed twice in about seventy runs on a busy machine,
        # over in milliseconds before any request reached its server; so one
        # or two failed tests run once more, and their failure stays above.
        failed = failed_tests(report) if code == 1 and os.path.exists(report) else []
        if 0 < len(failed) <= RERUN_AT_MOST:
            print(f"under Wine {', '.join(failed)} failed; once more, alone", file=sys.stderr)
            code = run_tests(ns, wine, exe, [*sys.argv[2:], "--gtest_filter=" + ":".join(failed)])
            print(f"the second run {'passed' if code == 0 else 'failed too'}", file=sys.stderr)
    sys.exit(code)


main()
