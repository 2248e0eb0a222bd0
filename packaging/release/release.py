#!/usr/bin/env python3
"""The signing and publishing half of ./release.sh, which builds the files
and then runs:

  release.py keys DIR
      throwaway release keys in DIR, unless they are there already
  release.py assemble DIST VERSION KEYS URL [--test] FILE...
      DIST/VERSION/ with FILE... (the .apk packages signed), the keyring
      packages, the public keys, README.txt, SHA256SUMS and SHA256SUMS.asc;
      DIST/keys/; DIST/feeds/ indexed anew from every version in DIST.
      Everything is made beside DIST/ first and moved in at the end, so
      that a failure leaves DIST as it was.

KEYS holds the maintainer's secret keys, and nothing of it is copied or
logged: apk.pem (RSA, for apk), usign.sec and usign.pub (Ed25519 in
signify's format, for opkg), openpgp.asc (an armored OpenPGP secret key, for
apt and SHA256SUMS). Every scheme gives the same signature for the same
input, and every time in what is signed is SOURCE_DATE_EPOCH's (the
commit's), so that one commit and one set of keys give the same bytes."""
import base64
import contextlib
import email.utils
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "router"))
import apk  # noqa: E402

NAME = "tidewell-autologin"
MAINTAINER = "Tidewell_Net_AutoLogin developers"
LICENSE = "LicenseRef-All-Rights-Reserved"
SUITE = "bookworm"
DEB_ARCHS = ("amd64", "arm64", "armhf")
KEY_FILES = ("apk.pem", "usign.sec", "usign.pub", "openpgp.asc")
# What a feed's address may hold: it goes into scripts and lists that
# routers run and read.
URL_RULE = re.compile(r"(https?|file)://[A-Za-z0-9._~:/%+@-]+")
PUBLIC = {"apk": f"{NAME}-apk.pem", "usign": f"{NAME}-usign.pub",
          "gpg": f"{NAME}.gpg", "asc": f"{NAME}.asc"}


def fail(message):
    raise SystemExit(f"release: {message}")


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, **kwargs).stdout


def epoch():
    """The time of the commit released (SOURCE_DATE_EPOCH)."""
    if "SOURCE_DATE_EPOCH" not in os.environ:
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        os.environ["SOURCE_DATE_EPOCH"] = run("git", "-C", root, "log", "-1",
                                              "--format=%ct").decode().strip()
    return int(os.environ["SOURCE_DATE_EPOCH"])


# Keys.

def make_keys(folder):
    """Throwaway keys, made once per checkout: the next run reuses them."""
    if all(os.path.exists(os.path.join(folder, f)) for f in KEY_FILES):
        return
    os.makedirs(folder, mode=0o700, exist_ok=True)
    os.chmod(folder, 0o700)
    old = os.umask(0o077)
    try:
        work = tempfile.mkdtemp(dir=folder)
        try:
            run("openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:4096",
                "-out", os.path.join(work, "apk.pem"))
            run("signify-openbsd", "-G", "-n", "-c", "Tidewell_Net_AutoLogin test release",
                "-p", os.path.join(work, "usign.pub"), "-s", os.path.join(work, "usign.sec"))
            with gnupg_home() as home:
                # Made at the commit's time: a signature may not be older
                # than its key.
                gpg(home, "--faked-system-time", f"{epoch()}!", "--quick-generate-key",
                    "Tidewell_Net_AutoLogin test release (throwaway) "
                    "<tidewell-autologin@example.invalid>", "ed25519", "sign", "never")
                with open(os.path.join(work, "openpgp.asc"), "wb") as f:
                    f.write(gpg(home, "--armor", "--export-secret-keys"))
            for name in KEY_FILES:
                os.replace(os.path.join(work, name), os.path.join(folder, name))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    finally:
        os.umask(old)


@contextlib.contextmanager
def gnupg_home():
    """A GnuPG home of its own, its agent ended with it."""
    home = tempfile.mkdtemp(prefix="release-gnupg-")
    try:
        yield home
    finally:
        subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], capture_output=True)
        shutil.rmtree(home, ignore_errors=True)


def gpg(home, *args, data=None):
    return run("gpg", "--homedir", home, "--batch", "--yes", "--no-tty", "--quiet",
               "--pinentry-mode", "loopback", "--passphrase", "", *args, input=data)


class Keys:
    def __init__(self, folder, home):
        self.folder = folder
        self.home = home
        for name in KEY_FILES:
            path = os.path.join(folder, name)
            if not os.path.isfile(path):
                fail(f"the release keys lack {name} (see “发布（给维护者）” in the README)")
            if os.stat(path).st_mode & 0o077:
                fail(f"{path} can be read by others: chmod 600 it")
        self.apk = os.path.join(folder, "apk.pem")
        self.apk_public = run("openssl", "pkey", "-in", self.apk, "-pubout")
        with open(os.path.join(folder, "usign.pub"), "rb") as f:
            self.usign_public = f.read()
        self.keynum = usign_keynum(self.usign_public)
        gpg(home, "--import", os.path.join(folder, "openpgp.asc"))
        listing = gpg(home, "--with-colons", "--list-secret-keys").decode()
        keys = [line.split(":") for line in listing.splitlines() if line.startswith("sec:")]
        fprs = [line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:")]
        if len(keys) != 1:
            fail("openpgp.asc must hold one secret key")
        self.fingerprint = fprs[0]
        # Signed at the commit's time, or at the key's if that is later.
        self.sign_time = max(epoch(), int(keys[0][5]))
        self.gpg_public = gpg(home, "--export", self.fingerprint)
        self.gpg_armored = gpg(home, "--armor", "--export", self.fingerprint)

    def openpgp(self, data, *how):
        return gpg(self.home, "--faked-system-time", f"{self.sign_time}!", "--digest-algo",
                   "SHA512", "--local-user", self.fingerprint + "!", *how, data=data)

    def usign(self, data):
        with tempfile.TemporaryDirectory() as work:
            message, sig = os.path.join(work, "m"), os.path.join(work, "m.sig")
            with open(message, "wb") as f:
                f.write(data)
            run("signify-openbsd", "-S", "-s", os.path.join(self.folder, "usign.sec"),
                "-m", message, "-x", sig)
            with open(sig, "rb") as f:
                return f.read()


def usign_keynum(public):
    """The 16 hex digits usign names a key by (/etc/opkg/keys/<them>)."""
    lines = public.decode().splitlines()
    if len(lines) < 2:
        fail("usign.pub is not a signify public key")
    raw = base64.b64decode(lines[1])
    if len(raw) != 42 or raw[:2] != b"Ed":
        fail("usign.pub is not an Ed25519 public key")
    return raw[2:10].hex()


# Packages of our own: the keyrings.

def ipk(files, control, scripts):
    """An opkg package: a gzipped tar of debian-binary, control.tar.gz and
    data.tar.gz, as OpenWrt's own are, every entry root's and of the
    commit's time. `files`: {path: (mode, bytes)}."""
    def tgz(entries):
        out = io.BytesIO()
        with gzip.GzipFile(fileobj=out, mode="wb", mtime=0, compresslevel=9) as z:
            with tarfile.open(fileobj=z, mode="w", format=tarfile.GNU_FORMAT) as t:
                for name, mode, data in entries:
                    info = tarfile.TarInfo(name)
                    info.mtime, info.uid, info.gid, info.uname, info.gname = epoch(), 0, 0, "", ""
                    info.mode = mode
                    if data is None:
                        info.type = tarfile.DIRTYPE
                        t.addfile(info)
                    else:
                        info.size = len(data)
                        t.addfile(info, io.BytesIO(data))
        return out.getvalue()

    def tree(files):
        folders = {"."}
        for path in files:
            parts = path.split("/")[:-1]
            for i in range(1, len(parts) + 1):
                folders.add("./" + "/".join(parts[:i]))
        entries = [(f + "/" if f != "." else "./", 0o755, None) for f in folders]
        entries += [("./" + path, mode, data) for path, (mode, data) in files.items()]
        return sorted(entries, key=lambda e: e[0].encode())

    meta = {"control": (0o644, control.encode())}
    meta.update({name: (0o755, text.encode()) for name, text in scripts.items()})
    return tgz([("./debian-binary", 0o644, b"2.0\n"),
                ("./control.tar.gz", 0o644, tgz(tree(meta))),
                ("./data.tar.gz", 0o644, tgz(tree(files)))])


def keyring_apk(keys, version, url):
    script = f"""#!/bin/sh
# This router's feed, beside OpenWrt's own: the architecture apk installs for.
arch=
read -r arch < "${{IPKG_INSTROOT}}/etc/apk/arch" 2>/dev/null
case $arch in
  '' | *[!A-Za-z0-9_.-]*)
    echo "{NAME}-keyring: no architecture in /etc/apk/arch: add the feed by hand" >&2
    exit 0 ;;
esac
mkdir -p "${{IPKG_INSTROOT}}/etc/apk/repositories.d"
echo '{url}/feeds/apk/'"$arch"'/packages.adb' \\
  > "${{IPKG_INSTROOT}}/etc/apk/repositories.d/{NAME}.list"
exit 0
"""
    remove = f"""#!/bin/sh
rm -f "${{IPKG_INSTROOT}}/etc/apk/repositories.d/{NAME}.list"
exit 0
"""
    with tempfile.TemporaryDirectory() as root:
        os.chmod(root, 0o755)
        folder = os.path.join(root, "etc", "apk", "keys")
        os.makedirs(folder)
        for f in (os.path.join(root, "etc"), os.path.join(root, "etc", "apk"), folder):
            os.chmod(f, 0o755)
        path = os.path.join(folder, f"{NAME}.pem")
        with open(path, "wb") as f:
            f.write(keys.apk_public)
        os.chmod(path, 0o644)
        fields = {"name": f"{NAME}-keyring", "version": f"{version}-r1", "arch": "noarch",
                  "description": "The key and the feed of Tidewell_Net_AutoLogin's packages",
                  "origin": NAME, "maintainer": MAINTAINER, "license": LICENSE, "url": url,
                  "scripts": {"post-install": script, "post-upgrade": script,
                              "pre-deinstall": remove}}
        return apk.signed_package(apk.package(root, fields, epoch()), keys.apk)


def keyring_ipk(keys, version, url):
    control = f"""Package: {NAME}-keyring
Version: {version}-1
Architecture: all
Section: base
Maintainer: {MAINTAINER}
License: {LICENSE}
URL: {url}
Installed-Size: {len(keys.usign_public)}
Description: The key and the feed of Tidewell_Net_AutoLogin's packages
"""
    postinst = f"""#!/bin/sh
# This router's feed, beside OpenWrt's own: the architecture opkg installs for.
arch=$(sed -n "s/^DISTRIB_ARCH='\\(.*\\)'$/\\1/p" "${{IPKG_INSTROOT}}/etc/openwrt_release" 2>/dev/null)
case $arch in
  '' | *[!A-Za-z0-9_.-]*)
    echo "{NAME}-keyring: no DISTRIB_ARCH in /etc/openwrt_release: add the feed by hand" >&2
    exit 0 ;;
esac
echo 'src/gz tidewell_autologin {url}/feeds/opkg/'"$arch" \\
  > "${{IPKG_INSTROOT}}/etc/opkg/{NAME}.conf"
exit 0
"""
    prerm = f"""#!/bin/sh
rm -f "${{IPKG_INSTROOT}}/etc/opkg/{NAME}.conf"
exit 0
"""
    return ipk({f"etc/opkg/keys/{keys.keynum}": (0o644, keys.usign_public)}, control,
               {"postinst": postinst, "prerm": prerm})


# Reading what the builds made.

def ipk_control(data):
    """The control file of an .ipk (a gzipped tar, as the builds make)."""
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as t:
        control = t.extractfile("./control.tar.gz").read()
    with tarfile.open(fileobj=io.BytesIO(control), mode="r:*") as t:
        return t.extractfile("./control").read().decode()


def ar_members(data):
    out, at = {}, 8
    while at + 60 <= len(data):
        name = data[at:at + 16].decode().strip().rstrip("/")
        size = int(data[at + 48:at + 58].decode().strip())
        out[name] = data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)
    return out


def deb_control(data):
    members = ar_members(data)
    control = next(v for k, v in members.items() if k.startswith("control.tar"))
    with tarfile.open(fileobj=io.BytesIO(control), mode="r:*") as t:
        return t.extractfile("./control").read().decode()


def fields(control):
    out = {}
    for line in control.splitlines():
        if line and not line[0].isspace() and ":" in line:
            key, value = line.split(":", 1)
            out[key] = value.strip()
    return out


def stanza(control, extra):
    """A control stanza with `extra` fields before its Description."""
    lines = control.rstrip("\n").split("\n")
    at = next((i for i, l in enumerate(lines) if l.startswith("Description:")), len(lines))
    add = [f"{k}: {v}" for k, v in extra.items()]
    return "\n".join(lines[:at] + add + lines[at:]) + "\n"


# Feeds.

def apk_feeds(versions, keys, out):
    """feeds/apk/<arch>/: each architecture's packages, named by the index's
    rule (${name}-${version}.apk), and its signed packages.adb."""
    packages = []  # (info, bytes)
    for folder in versions:
        for name in sorted(os.listdir(folder)):
            if name.endswith(".apk"):
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                packages.append((apk.info_of(data), data))
    archs = sorted({i["arch"] for i, _ in packages if i["arch"] != "noarch"})
    for arch in archs:
        folder = os.path.join(out, arch)
        os.makedirs(folder)
        chosen = {}
        for info, data in packages:
            if info["arch"] in (arch, "noarch"):
                chosen[f"{info['name']}-{info['version']}.apk"] = data
        for name, data in chosen.items():
            write(os.path.join(folder, name), data)
        index = apk.index([chosen[n] for n in sorted(chosen)],
                          f"Tidewell_Net_AutoLogin {arch}", keys.apk)
        write(os.path.join(folder, "packages.adb"), index)


def opkg_feeds(versions, keys, out):
    """feeds/opkg/<arch>/: the packages, Packages, Packages.gz and
    Packages.sig (usign, over the uncompressed list)."""
    packages = []  # (file name, control fields, control text, bytes)
    for folder in versions:
        for name in sorted(os.listdir(folder)):
            if name.endswith(".ipk"):
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                control = ipk_control(data)
                packages.append((name, fields(control), control, data))
    archs = sorted({f["Architecture"] for _, f, _, _ in packages if f["Architecture"] != "all"})
    for arch in archs:
        folder = os.path.join(out, arch)
        os.makedirs(folder)
        chosen = [p for p in packages if p[1]["Architecture"] in (arch, "all")]
        chosen.sort(key=lambda p: (p[1]["Package"], p[0]))
        listing = ""
        for name, _, control, data in chosen:
            write(os.path.join(folder, name), data)
            listing += stanza(control, {"Filename": name, "Size": len(data),
                                        "SHA256sum": hashlib.sha256(data).hexdigest()}) + "\n"
        listing = listing.encode()
        write(os.path.join(folder, "Packages"), listing)
        write(os.path.join(folder, "Packages.gz"), gzip.compress(listing, 9, mtime=0))
        write(os.path.join(folder, "Packages.sig"), keys.usign(listing))


def apt_feed(versions, keys, out):
    """feeds/apt/: pool/main/t/tidewell-autologin/*.deb and
    dists/bookworm/ with main/binary-<arch>/Packages(.gz), Release,
    InRelease and Release.gpg."""
    pool = f"pool/main/{NAME[0]}/{NAME}"
    os.makedirs(os.path.join(out, pool))
    lists = {arch: "" for arch in DEB_ARCHS}
    for folder in versions:
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".deb"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            control = deb_control(data)
            arch = fields(control)["Architecture"]
            if arch not in lists:
                fail(f"{name}: no feed for architecture {arch}")
            write(os.path.join(out, pool, name), data)
            lists[arch] += stanza(control, {
                "Filename": f"{pool}/{name}", "Size": len(data),
                "MD5sum": hashlib.md5(data).hexdigest(),
                "SHA256": hashlib.sha256(data).hexdigest()}) + "\n"
    dists = os.path.join(out, "dists", SUITE)
    hashes = []
    for arch, listing in lists.items():
        for name, data in (("Packages", listing.encode()),
                           ("Packages.gz", gzip.compress(listing.encode(), 9, mtime=0))):
            path = f"main/binary-{arch}/{name}"
            os.makedirs(os.path.dirname(os.path.join(dists, path)), exist_ok=True)
            write(os.path.join(dists, path), data)
            hashes.append((hashlib.md5(data).hexdigest(), hashlib.sha256(data).hexdigest(),
                           len(data), path))
    release = (f"Origin: Tidewell_Net_AutoLogin\nLabel: Tidewell_Net_AutoLogin\n"
               f"Suite: {SUITE}\nCodename: {SUITE}\n"
               f"Date: {email.utils.formatdate(epoch(), usegmt=True)}\n"
               f"Architectures: {' '.join(DEB_ARCHS)}\nComponents: main\n"
               f"Description: Tidewell_Net_AutoLogin for Debian 12 and Raspberry Pi OS\n"
               "MD5Sum:\n" + "".join(f" {m} {n:>8} {p}\n" for m, _, n, p in hashes) +
               "SHA256:\n" + "".join(f" {s} {n:>8} {p}\n" for _, s, n, p in hashes)).encode()
    write(os.path.join(dists, "Release"), release)
    write(os.path.join(dists, "InRelease"), keys.openpgp(release, "--clearsign"))
    write(os.path.join(dists, "Release.gpg"), keys.openpgp(release, "--armor", "--detach-sign"))


# The release.

def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, 0o644)


def readme(version, url, keys, test):
    text = f"""Tidewell_Net_AutoLogin {version}
澜汐大学校园网自动登录守护程序

"""
    if test:
        text += """这是一个测试版本：签名用的是这台机器临时生成的密钥，不是维护者的。
只用来检查发布流程，不要装到自己的电脑或路由器上。

"""
    text += f"""发布地址：{url}

哪个文件给哪个系统：
- Windows 10、11（64 位）：Tidewell_Net_AutoLogin-{version}-x64.msi
- Debian 12、Ubuntu（64 位 x86）：{NAME}_{version}_amd64.deb
- 树莓派 OS、Armbian 等 ARM 板子上的 Debian：64 位 {NAME}_{version}_arm64.deb，
  32 位 {NAME}_{version}_armhf.deb
- OpenWrt 25.12（apk）：{NAME}-{version}-r1_<架构>.apk 和
  luci-app-{NAME}-{version}-r1.apk；<架构> 见路由器上的 /etc/apk/arch
- OpenWrt 24.10 及更早（opkg）：{NAME}_{version}-1_<架构>.ipk 和
  luci-app-{NAME}_{version}-1_all.ipk；<架构> 见 opkg print-architecture
- 没有软件包管理器的固件：{NAME}_{version}_<CPU>.tar.gz（解开后运行 install.sh）
- 只要程序本身：Tidewell_Net_AutoLogin-<CPU>（mipsel_24kc、mips_24kc、arm、aarch64、x86_64）
- 容器（Docker、Podman）：{NAME}_{version}_<平台>.tar（docker load -i），
  多平台的 {NAME}_{version}_oci.tar（skopeo copy --all oci-archive:… docker://…）
- 路由器软件源的密钥包：{NAME}-keyring-{version}-r1.apk（25.12），
  {NAME}-keyring_{version}-1_all.ipk（24.10）：装一次以后，更新从软件源来

检查下载的文件（先确认公钥的指纹和维护者公布的一致）：
  Linux：   sha256sum -c --ignore-missing SHA256SUMS
            gpg --import {PUBLIC['asc']} && gpg --verify SHA256SUMS.asc SHA256SUMS
  Windows： Get-FileHash .\\Tidewell_Net_AutoLogin-{version}-x64.msi -Algorithm SHA256
            （和 SHA256SUMS 里那一行比较）

公钥：
  {PUBLIC['asc']}、{PUBLIC['gpg']}（OpenPGP，SHA256SUMS 和 apt 软件源）
      指纹 {keys.fingerprint}
  {PUBLIC['usign']}（usign，opkg 软件源，放到 /etc/opkg/keys/{keys.keynum}）
  {PUBLIC['apk']}（apk 软件源和软件包，放到 /etc/apk/keys/）

软件源（装一次，以后用系统自己的方式更新）：
  apk：  {url}/feeds/apk/<架构>/packages.adb
  opkg： {url}/feeds/opkg/<架构>
  apt：  {url}/feeds/apt {SUITE} main
"""
    return text.encode()


def checksums(folder):
    lines = []
    for name in sorted(os.listdir(folder), key=str.encode):
        with open(os.path.join(folder, name), "rb") as f:
            lines.append(f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n")
    return "".join(lines).encode()


def assemble(dist, version, key_folder, url, test, files):
    if not URL_RULE.fullmatch(url):
        fail(f"RELEASE_URL {url!r}: an http, https or file address without spaces or quotes")
    url = url.rstrip("/")
    os.makedirs(dist, exist_ok=True)
    stage = tempfile.mkdtemp(prefix=".release-", dir=dist)
    try:
        with gnupg_home() as home:
            keys = Keys(key_folder, home)
            here = os.path.join(stage, version)
            os.mkdir(here)
            made = {"README.txt", "SHA256SUMS", "SHA256SUMS.asc", *PUBLIC.values(),
                    f"{NAME}-keyring-{version}-r1.apk", f"{NAME}-keyring_{version}-1_all.ipk"}
            for path in files:
                name = os.path.basename(path)
                if name in made:
                    fail(f"{name} is made by the release, not taken from a build")
                if os.path.exists(os.path.join(here, name)):
                    fail(f"two files named {name}")
                with open(path, "rb") as f:
                    data = f.read()
                if name.endswith(".apk"):
                    # LuCI's upload button wants a package's own signature.
                    data = apk.signed_package(data, keys.apk)
                write(os.path.join(here, name), data)
            write(os.path.join(here, f"{NAME}-keyring-{version}-r1.apk"),
                  keyring_apk(keys, version, url))
            write(os.path.join(here, f"{NAME}-keyring_{version}-1_all.ipk"),
                  keyring_ipk(keys, version, url))
            public = os.path.join(stage, "keys")
            os.mkdir(public)
            for folder in (here, public):
                write(os.path.join(folder, PUBLIC["apk"]), keys.apk_public)
                write(os.path.join(folder, PUBLIC["usign"]), keys.usign_public)
                write(os.path.join(folder, PUBLIC["gpg"]), keys.gpg_public)
                write(os.path.join(folder, PUBLIC["asc"]), keys.gpg_armored)
            write(os.path.join(here, "README.txt"),
                  readme(version, url, keys, test))
            sums = checksums(here)
            write(os.path.join(here, "SHA256SUMS"), sums)
            write(os.path.join(here, "SHA256SUMS.asc"),
                  keys.openpgp(sums, "--armor", "--detach-sign"))

            # Every version published, this one as staged.
            versions = [os.path.join(dist, v) for v in sorted(os.listdir(dist))
                        if v != version and re.fullmatch(r"\d+(\.\d+)*", v)
                        and os.path.isfile(os.path.join(dist, v, "SHA256SUMS"))] + [here]
            feeds = os.path.join(stage, "feeds")
            for kind, make in (("apk", apk_feeds), ("opkg", opkg_feeds), ("apt", apt_feed)):
                os.makedirs(os.path.join(feeds, kind))
                make(versions, keys, os.path.join(feeds, kind))
        # In place: the old goes aside, the new comes, the old goes.
        for name in (version, "feeds", "keys"):
            target = os.path.join(dist, name)
            if os.path.lexists(target):
                os.rename(target, os.path.join(stage, f"old-{name}"))
            os.rename(os.path.join(stage, name), target)
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    made = os.path.join(dist, version)
    for name in sorted(os.listdir(made), key=str.encode):
        print(f"{os.path.getsize(os.path.join(made, name)):>12,}  {version}/{name}")
    for kind in ("apk", "opkg", "apt"):
        count = sum(len(f) for _, _, f in os.walk(os.path.join(dist, "feeds", kind)))
        print(f"{count:>12,}  feeds/{kind}/ files")


def main():
    os.umask(0o022)
    try:
        command()
    except subprocess.CalledProcessError as e:
        said = (e.stderr or b"").decode(errors="replace").strip()
        fail(f"{e.cmd[0]} failed (exit {e.returncode}){': ' + said[-500:] if said else ''}")


def command():
    if len(sys.argv) >= 3 and sys.argv[1] == "keys":
        make_keys(sys.argv[2])
    elif len(sys.argv) >= 6 and sys.argv[1] == "assemble":
        dist, version, keys, url = sys.argv[2:6]
        rest = sys.argv[6:]
        test = bool(rest) and rest[0] == "--test"
        assemble(os.path.abspath(dist), version, keys, url, test, rest[1:] if test else rest)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
