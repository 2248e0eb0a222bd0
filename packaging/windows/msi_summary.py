#!/usr/bin/env python3
"""msi_summary.py MSI PACKAGE-CODE EPOCH: sets, in place, an MSI's package
code (the summary's revision number) and the times it was created and last
saved, which wixl takes from a random UUID and the clock. The values keep
their sizes, so only their bytes change: the summary is a property set in
the compound file's stream "\\x05SummaryInformation", most likely in the
mini stream, and its bytes are found through the file's own tables."""
import struct
import sys

FREE, END = 0xFFFFFFFF, 0xFFFFFFFE
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64


class CompoundFile:
    def __init__(self, data):
        self.data = data
        if data[:8] != bytes.fromhex("d0cf11e0a1b11ae1"):
            raise SystemExit("msi_summary.py: not a compound file")
        self.sector = 1 << struct.unpack_from("<H", data, 30)[0]
        self.mini = 1 << struct.unpack_from("<H", data, 32)[0]
        dir_start, = struct.unpack_from("<I", data, 48)
        self.cutoff, mini_fat_start = struct.unpack_from("<II", data, 56)
        difat_start, difat_count = struct.unpack_from("<II", data, 68)
        difat = list(struct.unpack_from("<109I", data, 76))
        while difat_count and difat_start not in (FREE, END):
            at = self.offset(difat_start)
            words = struct.unpack_from(f"<{self.sector // 4}I", data, at)
            difat += words[:-1]
            difat_start = words[-1]
            difat_count -= 1
        self.fat = []
        for s in difat:
            if s in (FREE, END):
                continue
            self.fat += struct.unpack_from(f"<{self.sector // 4}I", data, self.offset(s))
        self.entries = []
        directory = self.read_chain(self.chain(dir_start))
        for at in range(0, len(directory), 128):
            name_len, = struct.unpack_from("<H", directory, at + 64)
            name = directory[at:at + max(name_len - 2, 0)].decode("utf-16-le")
            kind = directory[at + 66]
            start, size = struct.unpack_from("<IQ", directory, at + 116)
            self.entries.append((name, kind, start, size))
        root = self.entries[0]
        self.mini_stream = self.chain(root[2])
        self.mini_fat = []
        if mini_fat_start not in (FREE, END):
            table = self.read_chain(self.chain(mini_fat_start))
            self.mini_fat = list(struct.unpack(f"<{len(table) // 4}I", table))

    def offset(self, sector):
        return (sector + 1) * self.sector

    def chain(self, start):
        out = []
        while start not in (FREE, END):
            if len(out) > len(self.fat):
                raise SystemExit("msi_summary.py: a loop in the file's table")
            out.append(start)
            start = self.fat[start]
        return out

    def read_chain(self, sectors):
        return b"".join(self.data[self.offset(s):self.offset(s) + self.sector] for s in sectors)

    def stream_offsets(self, name):
        """The file offsets of each byte of stream `name`."""
        for entry, kind, start, size in self.entries:
            if entry != name or kind != 2:
                continue
            if size < self.cutoff:
                offsets, s = [], start
                while s not in (FREE, END) and len(offsets) < size:
                    where = s * self.mini
                    big = self.mini_stream[where // self.sector]
                    base = self.offset(big) + where % self.sector
                    offsets += range(base, base + self.mini)
                    s = self.mini_fat[s]
            else:
                offsets = []
                for s in self.chain(start):
                    offsets += range(self.offset(s), self.offset(s) + self.sector)
            return offsets[:size]
        raise SystemExit(f"msi_summary.py: no stream {name!r}")


def filetime(epoch):
    return (epoch + 11644473600) * 10_000_000


def set_summary(path, package_code, epoch):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    cfb = CompoundFile(data)
    where = cfb.stream_offsets("\x05SummaryInformation")
    stream = bytearray(data[o] for o in where)
    section, = struct.unpack_from("<I", stream, 28 + 16)
    count, = struct.unpack_from("<I", stream, section + 4)
    seen = set()
    for i in range(count):
        pid, at = struct.unpack_from("<II", stream, section + 8 + 8 * i)
        at += section
        kind, = struct.unpack_from("<I", stream, at)
        if pid == PID_REVNUMBER and kind == VT_LPSTR:
            size, = struct.unpack_from("<I", stream, at + 4)
            value = package_code.encode() + b"\0"
            if len(value) != size:
                raise SystemExit("msi_summary.py: the package code is not as long as wixl's")
            stream[at + 8:at + 8 + size] = value
            seen.add(pid)
        elif pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM) and kind == VT_FILETIME:
            struct.pack_into("<Q", stream, at + 4, filetime(epoch))
            seen.add(pid)
    if seen != {PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM}:
        raise SystemExit("msi_summary.py: the summary lacks the package code or a time")
    for o, b in zip(where, stream):
        data[o] = b
    with open(path, "r+b") as f:
        f.write(data)


def main():
    path, package_code, epoch = sys.argv[1:4]
    set_summary(path, package_code, int(epoch))


if __name__ == "__main__":
    main()
