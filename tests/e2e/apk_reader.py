"""A reader of apk-tools 3 packages and indexes (ADB), of the project's own,
held to the rules apk 3 enforces as measured (shared notes: apk-check,
feed-check): it refuses what apk would refuse, and gives back a package's
fields, folders, files and scripts, an index's packages, and whether a key
signed either. Only what the project's files use: no symlinks."""
import hashlib
import os
import struct
import subprocess
import tempfile
import zlib

BLOCK_ADB, BLOCK_SIG, BLOCK_DATA = 0, 1, 2
INFO = {1: "name", 2: "version", 3: "hashes", 4: "description", 5: "arch", 6: "license",
        7: "origin", 8: "maintainer", 9: "url", 11: "build-time", 12: "installed-size",
        13: "file-size", 14: "provider-priority", 15: "depends", 16: "provides", 21: "tags"}
SCRIPTS = {1: "trigger", 2: "pre-install", 3: "post-install", 4: "pre-deinstall",
           5: "post-deinstall", 6: "pre-upgrade", 7: "post-upgrade"}


class Refused(Exception):
    """What apk would refuse the file for."""


class Payload:
    def __init__(self, data):
        if len(data) < 8:
            raise Refused("ADB block too short")
        self.data = data
        compat, ver, _, self.root = struct.unpack_from("<BBHI", data, 0)
        if compat != 0 or ver != 0:
            raise Refused("ADB header: compat/version")

    def value(self, v):
        kind, at = v & 0xF0000000, v & 0x0FFFFFFF
        if v == 0:
            return None
        if kind == 0x10000000:
            return at
        if kind == 0x20000000:
            if at % 4:
                raise Refused("misaligned int32")
            return struct.unpack_from("<I", self.data, at)[0]
        if kind in (0x80000000, 0x90000000, 0xA0000000):
            size = {0x80000000: 1, 0x90000000: 2, 0xA0000000: 4}[kind]
            if at % size:
                raise Refused("misaligned blob")
            (n,) = struct.unpack_from({1: "<B", 2: "<H", 4: "<I"}[size], self.data, at)
            blob = self.data[at + size:at + size + n]
            if len(blob) != n:
                raise Refused("blob past the block's end")
            return blob
        if kind in (0xD0000000, 0xE0000000):
            if at % 4:
                raise Refused("misaligned slots")
            (count,) = struct.unpack_from("<I", self.data, at)
            if count < 1:
                raise Refused("bad slot count")
            return list(struct.unpack_from(f"<{count - 1}I", self.data, at + 4))
        raise Refused(f"value of unknown type {kind:#x}")

    def obj(self, v, names=None):
        slots = self.value(v) or []
        return {(names or {}).get(i, i): s for i, s in enumerate(slots, 1)}

    def text(self, v):
        b = self.value(v)
        return b.decode() if b is not None else ""


def blocks(body):
    at = 0
    allowed = {BLOCK_ADB}
    while at < len(body):
        (head,) = struct.unpack_from("<I", body, at)
        kind, size = head >> 30, head & 0x3FFFFFFF
        if size < 4 or at + size > len(body):
            raise Refused("ADB block error: a block past the end")
        # The ADB block, then signatures, then the files' data.
        if kind not in allowed:
            raise Refused(f"ADB block error: block {kind} out of order")
        allowed = {BLOCK_SIG, BLOCK_DATA} if kind != BLOCK_DATA else {BLOCK_DATA}
        yield kind, body[at + 4:at + size]
        at += size + (-size % 8)
        if at > len(body):
            raise Refused("ADB block error: no padding")


def unpack(raw, schema):
    """The blocks of ADB file bytes `raw` of `schema` (b"pckg", b"indx")."""
    if raw[:4] == b"ADBd":
        raw = zlib.decompress(raw[4:], -15)
    if raw[:8] != b"ADB." + schema:
        raise Refused(f"not an apk v3 {schema.decode()} file")
    found = list(blocks(raw[8:]))
    if not found or found[0][0] != BLOCK_ADB:
        raise Refused("no ADB block first")
    return found


def info_of(adb, v):
    info = {"depends": []}
    for slot, value in adb.obj(v).items():
        name = INFO.get(slot)
        if name == "depends":
            info[name] = [adb.text(adb.obj(d).get(1, 0)) for d in adb.value(value) or []]
        elif name in ("hashes", "build-time", "installed-size", "file-size",
                      "provider-priority"):
            info[name] = adb.value(value)
        elif name:
            info[name] = adb.text(value)
    return info


def signed_by(schema, payload, signatures, public_pem):
    """Whether one of `signatures` (SIG blocks) is the RSA key
    `public_pem`'s over ADB payload `payload`, as apk checks it: version 0,
    sha512, the key's id (sha512 of the key as i2d_PublicKey writes it, cut
    to 16), PKCS#1 v1.5 over the schema, those 18 bytes and sha512 of the
    payload."""
    der = subprocess.run(["openssl", "rsa", "-pubin", "-RSAPublicKey_out", "-outform", "DER"],
                         input=public_pem, check=True, capture_output=True).stdout
    key_id = hashlib.sha512(der).digest()[:16]
    with tempfile.TemporaryDirectory() as work:
        key, sig_file = os.path.join(work, "key.pem"), os.path.join(work, "sig")
        with open(key, "wb") as f:
            f.write(public_pem)
        for sig in signatures:
            if sig[:2] != b"\x00\x04" or sig[2:18] != key_id:
                continue
            with open(sig_file, "wb") as f:
                f.write(sig[18:])
            message = schema + sig[:18] + hashlib.sha512(payload).digest()
            if subprocess.run(["openssl", "dgst", "-sha512", "-verify", key, "-signature",
                               sig_file], input=message, capture_output=True).returncode == 0:
                return True
    return False


def read_index(path):
    """The index at path: {"description", "name-rule" (how its files are
    named; apk's default when absent), "packages": [info], "payload",
    "signatures"}; raises Refused."""
    with open(path, "rb") as f:
        found = unpack(f.read(), b"indx")
    adb = Payload(found[0][1])
    root = adb.obj(adb.root)
    return {"description": adb.text(root.get(1, 0)),
            "name-rule": adb.text(root.get(3, 0)) or "${name}-${version}.apk",
            "packages": [info_of(adb, v) for v in adb.value(root.get(2, 0)) or []],
            "payload": adb.data, "signatures": [b for k, b in found if k == BLOCK_SIG]}


def read(path):
    """The package at path: {"info": {...}, "dirs": [(name, mode, [file])],
    "scripts": {...}, "contents": {path: bytes}, "payload", "signatures"};
    raises Refused."""
    with open(path, "rb") as f:
        found = unpack(f.read(), b"pckg")
    adb = Payload(found[0][1])
    pkg = adb.obj(adb.root)
    info = info_of(adb, pkg.get(1, 0))
    # The package's id: sha256 of the payload with it zeroed, cut to 20.
    hashes = info.get("hashes")
    if hashes is not None:
        at = adb.data.find(hashes)
        zeroed = adb.data[:at] + b"\0" * 20 + adb.data[at + 20:]
        if hashlib.sha256(zeroed).digest()[:20] != hashes:
            raise Refused("the package id is not the payload's hash")
    scripts = {SCRIPTS[i]: adb.text(v) for i, v in adb.obj(pkg.get(3, 0)).items() if v}
    acl = lambda v: (adb.value(adb.obj(v).get(1, 0)) or 0, adb.text(adb.obj(v).get(2, 0)),
                     adb.text(adb.obj(v).get(3, 0)))
    dirs = []
    for d in adb.value(pkg.get(2, 0)) or []:
        fields = adb.obj(d)
        files = []
        for f in adb.value(fields.get(3, 0)) or []:
            ff = adb.obj(f)
            files.append({"name": adb.text(ff.get(1, 0)), "acl": acl(ff.get(2, 0)),
                          "size": adb.value(ff.get(3, 0)) or 0, "mtime": adb.value(ff.get(4, 0)),
                          "hash": adb.value(ff.get(5, 0))})
        names = [f["name"].encode() for f in files]
        if names != sorted(names):
            raise Refused("files not sorted")
        dirs.append((adb.text(fields.get(1, 0)), acl(fields.get(2, 0)), files))
    names = [d[0].encode() for d in dirs]
    if names != sorted(names):
        raise Refused("folders not sorted")
    present = set(names)
    for name in names:
        parts = name.split(b"/")
        for i in range(len(parts)):
            if b"/".join(parts[:i]) not in present:
                raise Refused("no dirent in archive: " + name.decode())
    # One DATA block for each non-empty file, in order, each its hash.
    wanted = [(p, i, f) for p, (_, _, files) in enumerate(dirs, 1)
              for i, f in enumerate(files, 1) if f["size"]]
    data = [b for b in found[1:] if b[0] == BLOCK_DATA]
    if len(data) != len(wanted):
        raise Refused("ADB block error: DATA blocks missing or extra")
    contents = {}
    for (p, i, f), (_, payload) in zip(wanted, data):
        if struct.unpack_from("<II", payload, 0) != (p, i):
            raise Refused("ADB block error: DATA blocks out of order")
        content = payload[8:]
        if len(content) != f["size"] or hashlib.sha256(content).digest() != f["hash"]:
            raise Refused("file integrity error")
        contents["/" + "/".join(x for x in (dirs[p - 1][0], f["name"]) if x)] = content
    for d, _, files in dirs:
        for f in files:
            if not f["size"]:
                contents["/" + "/".join(x for x in (d, f["name"]) if x)] = b""
    return {"info": info, "dirs": dirs, "scripts": scripts, "contents": contents,
            "payload": adb.data, "signatures": [b for k, b in found if k == BLOCK_SIG]}
