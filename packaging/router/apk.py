#!/usr/bin/env python3
"""apk.py OUT.apk ROOT FIELDS.json: a package in apk-tools 3's own format
(ADB, the form OpenWrt 25.12 installs), of the files under ROOT as they
stand (regular files and folders; modes kept, owned by root), with the
fields FIELDS.json names:
  {"name", "version" ("1.2.1-r1"), "arch" ("mipsel_24kc", "noarch"),
   "description", "url", "license", "origin", "maintainer",
   "depends": ["libc", ...], "scripts": {"post-install": "#!/bin/sh ...", ...}}
Written without apk-tools: "ADBd" and a raw deflate stream of "ADB." +
"pckg", one ADB block holding the package object, and a DATA block for each
non-empty file, in the order of the sorted folders and files. Every file's
mtime is SOURCE_DATE_EPOCH."""
import hashlib
import json
import os
import stat
import struct
import sys
import zlib

TYPE_INT, TYPE_INT32 = 0x10000000, 0x20000000
TYPE_BLOB8, TYPE_BLOB16, TYPE_BLOB32 = 0x80000000, 0x90000000, 0xA0000000
TYPE_ARRAY, TYPE_OBJECT = 0xD0000000, 0xE0000000
BLOCK_ADB, BLOCK_DATA = 0, 2

# Slots of the objects the package schema names.
PKG = {"info": 1, "paths": 2, "scripts": 3}
INFO = {"name": 1, "version": 2, "hashes": 3, "description": 4, "arch": 5, "license": 6,
        "origin": 7, "maintainer": 8, "url": 9, "build-time": 11, "installed-size": 12,
        "depends": 15}
DEPENDENCY = {"name": 1}
DIR = {"name": 1, "acl": 2, "files": 3}
FILE = {"name": 1, "acl": 2, "size": 3, "mtime": 4, "hash": 5}
ACL = {"mode": 1, "user": 2, "group": 3}
SCRIPTS = {"trigger": 1, "pre-install": 2, "post-install": 3, "pre-deinstall": 4,
           "post-deinstall": 5, "pre-upgrade": 6, "post-upgrade": 7}


class Writer:
    """An ADB payload: values written children first, each a u32 whose top
    four bits are its type and the rest an immediate or an offset here."""

    def __init__(self):
        self.data = bytearray(8)  # the header: compat, version, reserved, root

    def align(self, n):
        self.data += b"\0" * (-len(self.data) % n)

    def int(self, value):
        if value < 1 << 28:
            return TYPE_INT | value
        self.align(4)
        at = len(self.data)
        self.data += struct.pack("<I", value)
        return TYPE_INT32 | at

    def blob(self, value):
        if isinstance(value, str):
            value = value.encode()
        if not value:
            return 0
        if len(value) < 1 << 8:
            kind, head, size = TYPE_BLOB8, "<B", 1
        elif len(value) < 1 << 16:
            kind, head, size = TYPE_BLOB16, "<H", 2
        else:
            kind, head, size = TYPE_BLOB32, "<I", 4
        self.align(size)
        at = len(self.data)
        self.data += struct.pack(head, len(value)) + value
        return kind | at

    def slots(self, kind, values):
        # Trailing null slots go; with none left the value is null.
        while values and values[-1] == 0:
            values.pop()
        if not values:
            return 0
        self.align(4)
        at = len(self.data)
        self.data += struct.pack(f"<{len(values) + 1}I", len(values) + 1, *values)
        return kind | at

    def object(self, fields, values):
        """An object of `fields` (name: slot) from `values` (name: value)."""
        row = [0] * max(fields.values())
        for name, value in values.items():
            row[fields[name] - 1] = value
        return self.slots(TYPE_OBJECT, row)

    def array(self, values):
        return self.slots(TYPE_ARRAY, list(values))


def block(kind, payload):
    head = struct.pack("<I", kind << 30 | (4 + len(payload)))
    out = head + payload
    return out + b"\0" * (-len(out) % 8)


def tree(root):
    """Folders and their files under root, both sorted bytewise by name:
    [(folder, [(file name, path)])], the root itself as ""."""
    folders = {}
    for here, dirs, files in os.walk(root):
        rel = os.path.relpath(here, root)
        rel = "" if rel == "." else rel
        entries = []
        for name in files:
            path = os.path.join(here, name)
            if not stat.S_ISREG(os.lstat(path).st_mode):
                raise SystemExit(f"apk.py: {path}: only regular files and folders")
            entries.append((name, path))
        folders[rel] = sorted(entries, key=lambda e: e[0].encode())
    return sorted(folders.items(), key=lambda f: f[0].encode())


def package(root, fields, mtime):
    w = Writer()
    acl = lambda mode: w.object(ACL, {"mode": w.int(mode), "user": w.blob("root"),
                                      "group": w.blob("root")})
    folders, contents, installed = [], [], 0
    for folder, files in tree(root):
        entries = []
        for name, path in files:
            with open(path, "rb") as f:
                data = f.read()
            installed += len(data)
            mode = stat.S_IMODE(os.stat(path).st_mode)
            entries.append(w.object(FILE, {
                "name": w.blob(name), "acl": acl(mode), "size": w.int(len(data)),
                "mtime": w.int(mtime), "hash": w.blob(hashlib.sha256(data).digest())}))
            contents.append(data)
        mode = stat.S_IMODE(os.stat(os.path.join(root, folder)).st_mode)
        folders.append(w.object(DIR, {"name": w.blob(folder), "acl": acl(mode),
                                      "files": w.array(entries)}))
    depends = [w.object(DEPENDENCY, {"name": w.blob(d)}) for d in fields.get("depends", [])]
    # The package's id: 20 bytes of the payload's hash, written as zeros
    # first, as mkpkg does.
    hashes = w.blob(b"\0" * 20)
    id_at = (hashes & 0x0FFFFFFF) + 1
    info = w.object(INFO, {
        "name": w.blob(fields["name"]), "version": w.blob(fields["version"]), "hashes": hashes,
        "description": w.blob(fields.get("description", "")), "arch": w.blob(fields["arch"]),
        "license": w.blob(fields.get("license", "")), "origin": w.blob(fields.get("origin", "")),
        "maintainer": w.blob(fields.get("maintainer", "")), "url": w.blob(fields.get("url", "")),
        "build-time": w.int(mtime), "installed-size": w.int(installed), "depends": w.array(depends)})
    scripts = w.object(SCRIPTS, {k: w.blob(v) for k, v in fields.get("scripts", {}).items()})
    root_value = w.object(PKG, {"info": info, "paths": w.array(folders), "scripts": scripts})
    struct.pack_into("<BBHI", w.data, 0, 0, 0, 0, root_value)
    w.data[id_at:id_at + 20] = hashlib.sha256(w.data).digest()[:20]

    out = b"ADB." + b"pckg" + block(BLOCK_ADB, bytes(w.data))
    index = 0
    for p, (folder, files) in enumerate(tree(root), 1):
        for f, _ in enumerate(files, 1):
            data = contents[index]
            index += 1
            if data:
                out += block(BLOCK_DATA, struct.pack("<II", p, f) + data)
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return b"ADBd" + compressor.compress(out) + compressor.flush()


def main():
    out, root, fields_path = sys.argv[1:4]
    with open(fields_path, encoding="utf-8") as f:
        fields = json.load(f)
    mtime = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    with open(out, "wb") as f:
        f.write(package(root, fields, mtime))


if __name__ == "__main__":
    main()
