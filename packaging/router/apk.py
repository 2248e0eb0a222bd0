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
mtime is SOURCE_DATE_EPOCH.

The release (packaging/release/feeds.py) also uses it to sign a package
and to write a repository's index, packages.adb."""
import hashlib
import json
import os
import stat
import struct
import subprocess
import sys
import zlib

TYPE_INT, TYPE_INT32, TYPE_INT64 = 0x10000000, 0x20000000, 0x30000000
TYPE_BLOB8, TYPE_BLOB16, TYPE_BLOB32 = 0x80000000, 0x90000000, 0xA0000000
TYPE_ARRAY, TYPE_OBJECT = 0xD0000000, 0xE0000000
TYPE_MASK = 0xF0000000
BLOCK_ADB, BLOCK_SIG, BLOCK_DATA = 0, 1, 2
SCHEMA_PACKAGE, SCHEMA_INDEX = b"pckg", b"indx"

# Slots of the objects the package schema names.
PKG = {"info": 1, "paths": 2, "scripts": 3}
INFO = {"name": 1, "version": 2, "hashes": 3, "description": 4, "arch": 5, "license": 6,
        "origin": 7, "maintainer": 8, "url": 9, "build-time": 11, "installed-size": 12,
        "file-size": 13, "depends": 15}
INDEX = {"description": 1, "packages": 2, "name-rule": 3}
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
        if value < 1 << 32:
            self.align(4)
            at = len(self.data)
            self.data += struct.pack("<I", value)
            return TYPE_INT32 | at
        self.align(8)
        at = len(self.data)
        self.data += struct.pack("<Q", value)
        return TYPE_INT64 | at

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


class Reader:
    """The values of an ADB payload, to copy them into a Writer."""

    def __init__(self, payload):
        self.data = payload

    def root(self):
        return struct.unpack_from("<I", self.data, 4)[0]

    def slots(self, value):
        at = value & ~TYPE_MASK
        count, = struct.unpack_from("<I", self.data, at)
        return list(struct.unpack_from(f"<{count - 1}I", self.data, at + 4))

    def slot(self, value, n):
        slots = self.slots(value)
        return slots[n - 1] if n <= len(slots) else 0

    def blob(self, value):
        kind, at = value & TYPE_MASK, value & ~TYPE_MASK
        if value == 0:
            return b""
        head = {TYPE_BLOB8: "<B", TYPE_BLOB16: "<H", TYPE_BLOB32: "<I"}[kind]
        size, = struct.unpack_from(head, self.data, at)
        start = at + struct.calcsize(head)
        return self.data[start:start + size]

    def copy(self, value, w):
        kind, at = value & TYPE_MASK, value & ~TYPE_MASK
        if kind in (0, TYPE_INT):
            return value
        if kind == TYPE_INT32:
            return w.int(struct.unpack_from("<I", self.data, at)[0])
        if kind == TYPE_INT64:
            return w.int(struct.unpack_from("<Q", self.data, at)[0])
        if kind in (TYPE_BLOB8, TYPE_BLOB16, TYPE_BLOB32):
            return w.blob(self.blob(value))
        if kind in (TYPE_ARRAY, TYPE_OBJECT):
            return w.slots(kind, [self.copy(v, w) for v in self.slots(value)])
        raise SystemExit(f"apk.py: a value of unknown type {value:#x}")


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

    out = b"ADB." + SCHEMA_PACKAGE + block(BLOCK_ADB, bytes(w.data))
    n = 0
    for p, (folder, files) in enumerate(tree(root), 1):
        for f, _ in enumerate(files, 1):
            data = contents[n]
            n += 1
            if data:
                out += block(BLOCK_DATA, struct.pack("<II", p, f) + data)
    return deflate(out)


def unpack(data):
    """An ADB file's own bytes ("ADB." on), deflated or not."""
    if data[:4] == b"ADBd":
        return zlib.decompress(data[4:], -15)
    if data[:4] != b"ADB.":
        raise SystemExit("apk.py: not an ADB file")
    return data


def blocks(raw):
    """(kind, payload, start, end) of each block after the 8-byte header."""
    out, at = [], 8
    while at < len(raw):
        head, = struct.unpack_from("<I", raw, at)
        kind, size = head >> 30, head & 0x3FFFFFFF
        if kind == 3 or size < 4 or at + size > len(raw):
            raise SystemExit("apk.py: a block apk.py does not read")
        out.append((kind, raw[at + 4:at + size], at, at + size + (-size % 8)))
        at += size + (-size % 8)
    return out


def key_id(key):
    """The first 16 bytes of sha512 over the RSA public key as i2d_PublicKey
    writes it (PKCS#1), which is how apk names a key."""
    der = subprocess.run(["openssl", "rsa", "-in", key, "-RSAPublicKey_out", "-outform", "DER"],
                         check=True, capture_output=True).stdout
    return hashlib.sha512(der).digest()[:16]


def signature(schema, payload, key):
    """A SIG block by RSA key file `key` over ADB payload `payload`: apk's
    version 0 over sha512, PKCS#1 v1.5, which gives the same bytes for the
    same input."""
    header = struct.pack("<BB", 0, 4) + key_id(key)
    message = schema + header + hashlib.sha512(payload).digest()
    signed = subprocess.run(["openssl", "dgst", "-sha512", "-sign", key], input=message,
                            check=True, capture_output=True).stdout
    return block(BLOCK_SIG, header + signed)


def deflate(raw):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return b"ADBd" + compressor.compress(raw) + compressor.flush()


def package_blocks(data):
    """A package's own bytes and its blocks, the ADB block first."""
    raw = unpack(data)
    parts = blocks(raw)
    if raw[4:8] != SCHEMA_PACKAGE or not parts or parts[0][0] != BLOCK_ADB:
        raise SystemExit("apk.py: not a package")
    return raw, parts


def signed_package(data, key):
    """Package bytes `data` with a signature of their own by `key` (in
    place of any they had), after the ADB block, before the files."""
    raw, parts = package_blocks(data)
    rest = b"".join(raw[start:end] for kind, _, start, end in parts[1:] if kind != BLOCK_SIG)
    adb = parts[0]
    return deflate(raw[:adb[3]] + signature(SCHEMA_PACKAGE, adb[1], key) + rest)


def package_payload(data):
    return package_blocks(data)[1][0][1]


def index(packages, description, key, rule="${name}-${version}.apk"):
    """A signed packages.adb of `packages` [(file's bytes)]: each package's
    own info with, as apk wants it, hashes = the sha256 of its ADB payload
    and file-size = the file's size."""
    w = Writer()
    entries = []
    for data in packages:
        payload = package_payload(data)
        r = Reader(payload)
        info = r.slot(r.root(), PKG["info"])
        slots = [r.copy(v, w) for v in r.slots(info)]
        slots += [0] * (max(INFO.values()) - len(slots))
        slots[INFO["hashes"] - 1] = w.blob(hashlib.sha256(payload).digest())
        slots[INFO["file-size"] - 1] = w.int(len(data))
        entries.append(w.slots(TYPE_OBJECT, slots))
    root_value = w.object(INDEX, {"description": w.blob(description),
                                  "packages": w.array(entries), "name-rule": w.blob(rule)})
    struct.pack_into("<BBHI", w.data, 0, 0, 0, 0, root_value)
    payload = bytes(w.data)
    raw = b"ADB." + SCHEMA_INDEX + block(BLOCK_ADB, payload)
    return deflate(raw + signature(SCHEMA_INDEX, payload, key))


def info_of(data):
    """name, version and arch of a package's bytes."""
    r = Reader(package_payload(data))
    info = r.slot(r.root(), PKG["info"])
    return {field: r.blob(r.slot(info, INFO[field])).decode()
            for field in ("name", "version", "arch")}


def main():
    out, root, fields_path = sys.argv[1:4]
    with open(fields_path, encoding="utf-8") as f:
        fields = json.load(f)
    mtime = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    with open(out, "wb") as f:
        f.write(package(root, fields, mtime))


if __name__ == "__main__":
    main()
