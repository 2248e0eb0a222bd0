#!/usr/bin/env python3
"""netns_guard.py NS -- PROGRAM ARGS...

Runs PROGRAM only when this process sits in the network namespace /run/netns/NS
that the test harness made, never in the machine's own: the daemon's built-in
endpoints are real addresses. With WINEPREFIX set (the Windows program under
Wine), it also refuses when a wineserver for that prefix runs in another
namespace: Windows programs see the interfaces of their wineserver's."""
import os
import socket
import sys


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit("usage: netns_guard.py NS -- PROGRAM ARGS...")
    ns = sys.argv[1]
    if not ns.startswith("tidewell-e2e-"):
        sys.exit(f"netns_guard: {ns!r} is not a test namespace")
    here = os.stat("/proc/self/ns/net")
    try:
        wanted = os.stat(f"/run/netns/{ns}")
    except OSError as e:
        sys.exit(f"netns_guard: no namespace {ns}: {e}")
    if (here.st_dev, here.st_ino) != (wanted.st_dev, wanted.st_ino):
        sys.exit(f"netns_guard: not inside {ns}; refusing to start the daemon")
    try:
        init = os.stat("/proc/1/ns/net")
    except OSError:
        init = None  # a sandbox may hide it; the check above is the one that matters
    if init and (here.st_dev, here.st_ino) == (init.st_dev, init.st_ino):
        sys.exit("netns_guard: inside the machine's own namespace; refusing")
    links = interfaces()
    if any(not (name == "lo" or name.startswith("twe")) for name in links):
        sys.exit(f"netns_guard: unexpected interfaces {links}; refusing")
    prefix = os.environ.get("WINEPREFIX")
    if prefix:
        for pid in wineservers(prefix):
            theirs = os.stat(f"/proc/{pid}/ns/net")
            if (theirs.st_dev, theirs.st_ino) != (here.st_dev, here.st_ino):
                sys.exit(f"netns_guard: the wineserver for {prefix} runs in another namespace; "
                         "refusing")
    os.execv(sys.argv[3], sys.argv[3:])


def interfaces():
    """This process's network interfaces, as its namespace's netlink lists
    them: a /sys mounted elsewhere (in a container) may show another's."""
    return sorted(name for _, name in socket.if_nameindex())


def wineservers(prefix):
    """Ids of the wineservers serving prefix: each works in a folder named
    after the prefix's device and inode."""
    st = os.stat(prefix)
    folder = f"server-{st.st_dev:x}-{st.st_ino:x}"
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.path.basename(os.readlink(f"/proc/{entry}/cwd")) == folder:
                    found.append(int(entry))
            except OSError:
                pass
    return found


if __name__ == "__main__":
    main()
