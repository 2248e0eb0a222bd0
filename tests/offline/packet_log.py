#!/usr/bin/env python3
"""packet_log.py IFACE LOG: appends a line to LOG for every packet that
arrives on IFACE, the far end of the only way out of the namespace that
./test.sh runs in after set-up: whatever tries to reach the outside shows
here, with where it was going. Prints "ready" once it listens; ends with
its parent."""
import ctypes
import signal
import socket
import sys
import time

ETH_P_ALL = 0x0003
PACKET_OUTGOING = 4


def dns_question(message):
    """ " asks NAME TYPE" for a DNS query, so that the log says who looked
    up what; "" when the message cannot be read."""
    names, at = [], 12
    while at < len(message) and message[at] and len(names) < 128:
        size = message[at]
        if size & 0xC0:
            return ""
        names.append(message[at + 1:at + 1 + size].decode("ascii", "replace"))
        at += 1 + size
    if at + 3 > len(message):
        return ""
    kind = int.from_bytes(message[at + 1:at + 3], "big")
    kinds = {1: "A", 28: "AAAA", 33: "SRV", 12: "PTR", 65: "HTTPS"}
    return f" asks {'.'.join(names) or '.'} {kinds.get(kind, kind)}"


def describe(frame):
    """One line for an Ethernet frame, or None for IPv6's own link chatter
    to ff02::/16 (router solicitations, neighbour discovery, multicast
    listener reports), which the kernel sends by itself."""
    kind = int.from_bytes(frame[12:14], "big")
    if kind == 0x0800 and len(frame) >= 34:
        proto, dst = frame[23], socket.inet_ntop(socket.AF_INET, frame[30:34])
        start = 14 + (frame[14] & 0x0F) * 4
        if proto in (6, 17) and len(frame) >= start + 4:
            port = int.from_bytes(frame[start + 2:start + 4], "big")
            line = f"{'tcp' if proto == 6 else 'udp'} {dst}:{port}"
            if proto == 17 and port == 53:
                line += dns_question(frame[start + 8:])
            return line
        return f"ip proto {proto} {dst}"
    if kind == 0x86DD and len(frame) >= 54:
        proto, dst = frame[20], socket.inet_ntop(socket.AF_INET6, frame[38:54])
        if dst.startswith("ff02:"):
            return None
        if proto in (6, 17) and len(frame) >= 58:
            port = int.from_bytes(frame[56:58], "big")
            line = f"{'tcp' if proto == 6 else 'udp'} [{dst}]:{port}"
            if proto == 17 and port == 53:
                line += dns_question(frame[62:])
            return line
        return f"ipv6 next header {proto} {dst}"
    if kind == 0x0806 and len(frame) >= 42:
        return f"arp who-has {socket.inet_ntop(socket.AF_INET, frame[38:42])}"
    return f"ethertype 0x{kind:04x}"


def main():
    iface, log = sys.argv[1], sys.argv[2]
    # Ends with the script that started it, however that ends.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    s.bind((iface, 0))
    print("ready", flush=True)
    with open(log, "a", buffering=1) as f:
        while True:
            frame, addr = s.recvfrom(65535)
            if addr[2] == PACKET_OUTGOING:
                continue
            line = describe(frame)
            if line:
                f.write(f"{time.strftime('%H:%M:%S')} {line}\n")


if __name__ == "__main__":
    main()
