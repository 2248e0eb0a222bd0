#!/usr/bin/env python3
"""test_release.py ROUTER-BUILD: the release's signing and its feeds, made
with throwaway keys from the router build's packages (the programs, .ipk,
.apk, .tar.gz and the ARM .deb), then read back with readers of this file's
own, held to what apk 3, opkg with usign and apt were measured to accept:
every index lists what its folder holds, with the right hashes, sizes and
names; every signature verifies with the public keys the release
publishes, and not with another key or after a byte changed. Also: the
same commit and keys give the same bytes from another folder, umask, time
zone and locale; a failure leaves the release folder as it was; the
keyrings' scripts write the feed's line for the router's own architecture
and nothing for a hostile one."""
import base64
import glob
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
import time
import unittest

import apk_reader

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
RELEASE = os.path.join(ROOT, "packaging", "release", "release.py")
BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
URL = "https://example.invalid/tidewell"
EPOCH = "1767225600"  # 2026-01-01 00:00:00 UTC


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\([^)]* VERSION ([0-9.]+)", f.read()).group(1)


VERSION = project_version()


def release(*args, env=None, check=True):
    return subprocess.run([sys.executable, RELEASE, *args], capture_output=True, text=True,
                          check=check, env={**os.environ, "SOURCE_DATE_EPOCH": EPOCH, **(env or {})})


def built_files():
    names = [f"Tidewell_Net_AutoLogin-{a}" for a in
             ("mipsel_24kc", "mips_24kc", "arm", "aarch64", "x86_64")]
    files = [os.path.join(BUILD, n) for n in names]
    for pattern in (f"*{VERSION}-1_*.ipk", f"*{VERSION}-r1*.apk", f"*_{VERSION}_*.tar.gz",
                    f"*_{VERSION}_*.deb"):
        files += sorted(glob.glob(os.path.join(BUILD, pattern)))
    return files


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree_bytes(folder):
    out = {}
    for top, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            out[os.path.relpath(path, folder)] = read(path)
    return out


def flipped(data, at):
    return data[:at] + bytes([data[at] ^ 0x01]) + data[at + 1:]


def apk_signed_by(read, pem):
    """Whether what apk_reader read (a package or an index) is signed by
    RSA key `pem`."""
    schema = b"indx" if "packages" in read else b"pckg"
    return apk_reader.signed_by(schema, read["payload"], read["signatures"], pem)


# opkg and apt: control stanzas.

def stanzas(text):
    out = []
    for block in text.strip("\n").split("\n\n"):
        fields, key = {}, None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t"):
                fields[key] += "\n" + line
            else:
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        out.append(fields)
    return out


def signify_verifies(public, message, signature):
    with tempfile.TemporaryDirectory() as work:
        paths = {}
        for name, data in (("key.pub", public), ("m", message), ("m.sig", signature)):
            paths[name] = os.path.join(work, name)
            with open(paths[name], "wb") as f:
                f.write(data)
        return subprocess.run(["signify-openbsd", "-V", "-q", "-p", paths["key.pub"], "-m",
                               paths["m"], "-x", paths["m.sig"]],
                              capture_output=True).returncode == 0


def gpgv(keyring, *files):
    """gpgv's exit status and what the signature covers."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out")
        p = subprocess.run(["gpgv", "--keyring", keyring, "--output", out, *files],
                           capture_output=True, text=True)
        return p.returncode, read(out) if os.path.exists(out) else b""


class Release:
    """One release, assembled once for the whole suite."""
    work = dist = keys = None

    @classmethod
    def make(cls):
        if cls.work:
            return
        cls.work = tempfile.mkdtemp(prefix="release-test-")
        cls.keys = os.path.join(cls.work, "keys")
        release("keys", cls.keys)
        cls.dist = os.path.join(cls.work, "dist")
        release("assemble", cls.dist, VERSION, cls.keys, URL, "--test", *built_files())

    @classmethod
    def clean(cls):
        if cls.work:
            shutil.rmtree(cls.work, True)
            cls.work = None


@unittest.skipUnless(BUILD and os.path.exists(os.path.join(BUILD or "", "SHA256SUMS")),
                     "no complete router build")
class ReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        Release.make()
        cls.dist = Release.dist
        cls.here = os.path.join(cls.dist, VERSION)
        cls.public = os.path.join(cls.dist, "keys")
        cls.apk_key = read(os.path.join(cls.public, "tidewell-autologin-apk.pem"))
        cls.usign_key = read(os.path.join(cls.public, "tidewell-autologin-usign.pub"))
        cls.keyring = os.path.join(cls.public, "tidewell-autologin.gpg")
        cls.other = tempfile.mkdtemp(prefix="other-keys-")
        release("keys", cls.other)
        cls.other_apk = subprocess.run(["openssl", "pkey", "-in", os.path.join(cls.other, "apk.pem"),
                                        "-pubout"], check=True, capture_output=True).stdout
        cls.other_usign = read(os.path.join(cls.other, "usign.pub"))
        home = tempfile.mkdtemp()
        try:
            subprocess.run(["gpg", "--homedir", home, "--batch", "--import",
                            os.path.join(cls.other, "openpgp.asc")], check=True, capture_output=True)
            cls.other_keyring = os.path.join(cls.other, "other.gpg")
            with open(cls.other_keyring, "wb") as f:
                f.write(subprocess.run(["gpg", "--homedir", home, "--export"], check=True,
                                       capture_output=True).stdout)
        finally:
            subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], capture_output=True)
            shutil.rmtree(home, True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.other, True)
        Release.clean()

    def test_the_release_folder_holds_every_file_and_its_sums_signed(self):
        names = set(os.listdir(self.here))
        for path in built_files():
            self.assertIn(os.path.basename(path), names)
        for name in ("README.txt", "SHA256SUMS", "SHA256SUMS.asc",
                     f"tidewell-autologin-keyring-{VERSION}-r1.apk",
                     f"tidewell-autologin-keyring_{VERSION}-1_all.ipk",
                     "tidewell-autologin-apk.pem", "tidewell-autologin-usign.pub",
                     "tidewell-autologin.gpg", "tidewell-autologin.asc"):
            self.assertIn(name, names)
        sums = read(os.path.join(self.here, "SHA256SUMS"))
        listed = dict(reversed(line.split("  ", 1)) for line in sums.decode().splitlines())
        self.assertEqual(set(listed), names - {"SHA256SUMS", "SHA256SUMS.asc"})
        for name, digest in listed.items():
            self.assertEqual(hashlib.sha256(read(os.path.join(self.here, name))).hexdigest(),
                             digest, name)
        signature = os.path.join(self.here, "SHA256SUMS.asc")
        self.assertEqual(gpgv(self.keyring, signature, os.path.join(self.here, "SHA256SUMS"))[0], 0)
        self.assertNotEqual(gpgv(self.other_keyring, signature,
                                 os.path.join(self.here, "SHA256SUMS"))[0], 0)
        with tempfile.TemporaryDirectory() as work:
            changed = os.path.join(work, "SHA256SUMS")
            with open(changed, "wb") as f:
                f.write(flipped(sums, 3))
            self.assertNotEqual(gpgv(self.keyring, signature, changed)[0], 0)
        # The public keys are the ones in keys/, and none of the secrets.
        for name in os.listdir(self.public):
            self.assertEqual(read(os.path.join(self.public, name)),
                             read(os.path.join(self.here, name)))
        for top, _, files in os.walk(self.dist):
            for name in files:
                data = read(os.path.join(top, name))
                self.assertNotIn(b"PRIVATE KEY", data, name)
                self.assertNotIn(read(os.path.join(Release.keys, "usign.sec")).split(b"\n")[1],
                                 data, name)
        readme = read(os.path.join(self.here, "README.txt")).decode()
        self.assertIn("测试版本", readme)
        self.assertIn(f"{URL}/feeds/apk/", readme)

    def test_apk_feeds(self):
        feeds = os.path.join(self.dist, "feeds", "apk")
        archs = sorted(os.listdir(feeds))
        self.assertEqual(len(archs), 21)
        for arch in archs:
            folder = os.path.join(feeds, arch)
            index = apk_reader.read_index(os.path.join(folder, "packages.adb"))
            self.assertTrue(apk_signed_by(index, self.apk_key), arch)
            self.assertFalse(apk_signed_by(index, self.other_apk), arch)
            listed = set()
            for info in index["packages"]:
                file = index["name-rule"]
                for field in ("name", "version", "arch"):
                    file = file.replace("${%s}" % field, info[field])
                listed.add(file)
                self.assertIn(info["arch"], (arch, "noarch"))
                self.assertEqual(info["file-size"], os.path.getsize(os.path.join(folder, file)))
                package = apk_reader.read(os.path.join(folder, file))
                self.assertEqual(info["hashes"], hashlib.sha256(package["payload"]).digest(), file)
                # Each package is signed too, for LuCI's upload button.
                self.assertTrue(apk_signed_by(package, self.apk_key), file)
                self.assertFalse(apk_signed_by(package, self.other_apk), file)
                self.assertEqual({k: package["info"][k] for k in ("name", "version", "arch")},
                                 {k: info[k] for k in ("name", "version", "arch")})
            self.assertEqual(listed, set(os.listdir(folder)) - {"packages.adb"}, arch)
            self.assertEqual({n.split("-r1")[0] for n in listed}, {
                f"tidewell-autologin-{VERSION}", f"luci-app-tidewell-autologin-{VERSION}",
                f"tidewell-autologin-keyring-{VERSION}"})
        # The same packages are the ones in the release folder.
        mine = read(os.path.join(feeds, "mipsel_74kc", f"tidewell-autologin-{VERSION}-r1.apk"))
        self.assertEqual(mine, read(os.path.join(
            self.here, f"tidewell-autologin-{VERSION}-r1_mipsel_74kc.apk")))

    def test_an_apk_signature_fails_on_a_changed_byte(self):
        index = apk_reader.read_index(
            os.path.join(self.dist, "feeds", "apk", "x86_64", "packages.adb"))
        payload = index["payload"]
        for at in (0, len(payload) // 2, len(payload) - 1):
            self.assertFalse(apk_signed_by({**index, "payload": flipped(payload, at)},
                                           self.apk_key), at)
        sig = index["signatures"][0]
        self.assertFalse(apk_signed_by({**index, "signatures": [flipped(sig, len(sig) - 1)]},
                                       self.apk_key))
        self.assertFalse(apk_signed_by({**index, "signatures": [flipped(sig, 5)]}, self.apk_key))

    def test_opkg_feeds(self):
        feeds = os.path.join(self.dist, "feeds", "opkg")
        archs = sorted(os.listdir(feeds))
        self.assertEqual(archs, sorted(os.listdir(os.path.join(self.dist, "feeds", "apk"))))
        for arch in archs:
            folder = os.path.join(feeds, arch)
            listing = read(os.path.join(folder, "Packages"))
            self.assertEqual(gzip.decompress(read(os.path.join(folder, "Packages.gz"))), listing)
            signature = read(os.path.join(folder, "Packages.sig"))
            # Over the uncompressed list, by the key usign finds by number.
            self.assertTrue(signify_verifies(self.usign_key, listing, signature), arch)
            self.assertFalse(signify_verifies(self.other_usign, listing, signature), arch)
            self.assertFalse(signify_verifies(self.usign_key, flipped(listing, 10), signature))
            self.assertFalse(signify_verifies(self.usign_key, read(
                os.path.join(folder, "Packages.gz")), signature))
            keynum = lambda text: base64.b64decode(text.decode().splitlines()[1])[2:10]
            self.assertEqual(keynum(signature), keynum(self.usign_key))
            entries = stanzas(listing.decode())
            for entry in entries:
                data = read(os.path.join(folder, entry["Filename"]))
                self.assertEqual(int(entry["Size"]), len(data))
                self.assertEqual(entry["SHA256sum"], hashlib.sha256(data).hexdigest())
                self.assertIn(entry["Architecture"], (arch, "all"))
                self.assertTrue(entry["Version"].startswith(VERSION + "-"))
                self.assertIn("Description", entry)
            self.assertEqual(sorted(e["Package"] for e in entries), [
                "luci-app-tidewell-autologin", "tidewell-autologin", "tidewell-autologin-keyring"])
            self.assertEqual({e["Filename"] for e in entries},
                             set(os.listdir(folder)) - {"Packages", "Packages.gz", "Packages.sig"})

    def test_apt_repository(self):
        feed = os.path.join(self.dist, "feeds", "apt")
        dists = os.path.join(feed, "dists", "bookworm")
        inrelease = os.path.join(dists, "InRelease")
        status, signed = gpgv(self.keyring, inrelease)
        self.assertEqual(status, 0)
        release_text = read(os.path.join(dists, "Release"))
        self.assertEqual(signed, release_text)
        self.assertIn(b"Hash: SHA512", read(inrelease))
        self.assertEqual(gpgv(self.keyring, os.path.join(dists, "Release.gpg"),
                              os.path.join(dists, "Release"))[0], 0)
        self.assertNotEqual(gpgv(self.other_keyring, inrelease)[0], 0)
        with tempfile.TemporaryDirectory() as work:
            changed = os.path.join(work, "InRelease")
            text = read(inrelease)
            at = text.index(b"Codename: bookworm") + 10
            with open(changed, "wb") as f:
                f.write(flipped(text, at))
            self.assertNotEqual(gpgv(self.keyring, changed)[0], 0)
        [fields] = stanzas(release_text.decode())
        self.assertEqual((fields["Suite"], fields["Codename"], fields["Components"]),
                         ("bookworm", "bookworm", "main"))
        self.assertEqual(fields["Architectures"].split(), ["amd64", "arm64", "armhf"])
        self.assertLessEqual(
            time.mktime(time.strptime(fields["Date"], "%a, %d %b %Y %H:%M:%S GMT")) - time.timezone,
            time.time())
        listed = [line.split() for line in fields["SHA256"].splitlines() if line.strip()]
        self.assertEqual({p for _, _, p in listed},
                         {f"main/binary-{a}/{n}" for a in ("amd64", "arm64", "armhf")
                          for n in ("Packages", "Packages.gz")})
        debs = {}
        for digest, size, path in listed:
            data = read(os.path.join(dists, path))
            self.assertEqual((hashlib.sha256(data).hexdigest(), int(size)), (digest, len(data)))
            if path.endswith("/Packages") and data:
                for entry in stanzas(data.decode()):
                    deb = read(os.path.join(feed, entry["Filename"]))
                    self.assertEqual(int(entry["Size"]), len(deb))
                    self.assertEqual(entry["SHA256"], hashlib.sha256(deb).hexdigest())
                    self.assertEqual(entry["Architecture"], path.split("/")[1][len("binary-"):])
                    debs[entry["Architecture"]] = entry
        # The router build makes the ARM ones; the amd64 one is the Linux build's.
        self.assertLessEqual({"arm64", "armhf"}, set(debs))
        for entry in debs.values():
            self.assertEqual((entry["Package"], entry["Version"]), ("tidewell-autologin", VERSION))

    def test_keyrings_put_the_key_and_the_feed_of_the_routers_architecture(self):
        def run_script(script, instroot):
            return subprocess.run(["sh", "-c", script.decode(), "script"], capture_output=True,
                                  env={"PATH": os.environ["PATH"], "IPKG_INSTROOT": instroot})

        # apk: the key where apk looks, the feed from /etc/apk/arch.
        package = apk_reader.read(
            os.path.join(self.here, f"tidewell-autologin-keyring-{VERSION}-r1.apk"))
        self.assertTrue(apk_signed_by(package, self.apk_key))
        self.assertEqual(package["contents"], {"/etc/apk/keys/tidewell-autologin.pem": self.apk_key})
        scripts = package["scripts"]
        self.assertEqual(scripts["post-upgrade"], scripts["post-install"])
        for arch, want in (("mipsel_24kc\n", f"{URL}/feeds/apk/mipsel_24kc/packages.adb\n"),
                           ("x86_64; touch /tmp/owned\n", None), ("'\n", None), ("", None)):
            with tempfile.TemporaryDirectory() as router:
                os.makedirs(os.path.join(router, "etc", "apk"))
                with open(os.path.join(router, "etc", "apk", "arch"), "w") as f:
                    f.write(arch)
                self.assertEqual(run_script(scripts["post-install"].encode(), router).returncode, 0)
                listed = os.path.join(router, "etc/apk/repositories.d/tidewell-autologin.list")
                self.assertEqual(read(listed).decode() if os.path.exists(listed) else None, want)
                run_script(scripts["pre-deinstall"].encode(), router)
                self.assertFalse(os.path.exists(listed))

        # opkg: the key named by its number, the feed from DISTRIB_ARCH.
        data = read(os.path.join(self.here, f"tidewell-autologin-keyring_{VERSION}-1_all.ipk"))
        with tarfile.open(fileobj=io.BytesIO(data)) as outer:
            inner = {m.name: outer.extractfile(m).read() for m in outer if m.isfile()}
        with tarfile.open(fileobj=io.BytesIO(inner["./data.tar.gz"])) as t:
            files = {m.name: t.extractfile(m).read() for m in t if m.isfile()}
        keynum = base64.b64decode(self.usign_key.decode().splitlines()[1])[2:10].hex()
        self.assertEqual(files, {f"./etc/opkg/keys/{keynum}": self.usign_key})
        with tarfile.open(fileobj=io.BytesIO(inner["./control.tar.gz"])) as t:
            control = {m.name: t.extractfile(m).read() for m in t if m.isfile()}
        [fields] = stanzas(control["./control"].decode())
        self.assertEqual((fields["Package"], fields["Architecture"]),
                         ("tidewell-autologin-keyring", "all"))
        for release_file, want in (
                ("DISTRIB_ARCH='arm_cortex-a7_neon-vfpv4'\n",
                 f"src/gz tidewell_autologin {URL}/feeds/opkg/arm_cortex-a7_neon-vfpv4\n"),
                ("DISTRIB_ARCH='x86_64$(touch /tmp/owned)'\n", None), ("", None)):
            with tempfile.TemporaryDirectory() as router:
                os.makedirs(os.path.join(router, "etc", "opkg"))
                with open(os.path.join(router, "etc", "openwrt_release"), "w") as f:
                    f.write(release_file)
                self.assertEqual(run_script(control["./postinst"], router).returncode, 0)
                conf = os.path.join(router, "etc/opkg/tidewell-autologin.conf")
                self.assertEqual(read(conf).decode() if os.path.exists(conf) else None, want)
                run_script(control["./prerm"], router)
                self.assertFalse(os.path.exists(conf))
        self.assertFalse(os.path.exists("/tmp/owned"))


@unittest.skipUnless(BUILD and os.path.exists(os.path.join(BUILD or "", "SHA256SUMS")),
                     "no complete router build")
class ReproducibleTest(unittest.TestCase):
    def test_another_folder_umask_zone_and_locale_give_the_same_bytes(self):
        Release.make()
        with tempfile.TemporaryDirectory() as work:
            # The same keys, copied; a while later.
            keys = os.path.join(work, "keys")
            shutil.copytree(Release.keys, keys)
            time.sleep(1.1)
            dist = os.path.join(work, "elsewhere", "dist")
            subprocess.run(["sh", "-c", 'umask 002 && exec "$@"', "sh", sys.executable, RELEASE,
                            "assemble", dist, VERSION, keys, URL, "--test", *built_files()],
                           check=True, capture_output=True,
                           env={**os.environ, "SOURCE_DATE_EPOCH": EPOCH, "TZ": "Asia/Shanghai",
                                "LC_ALL": "C", "LANG": "zh_CN.UTF-8"})
            first, again = tree_bytes(Release.dist), tree_bytes(dist)
            self.assertEqual(sorted(first), sorted(again))
            self.assertEqual([n for n in first if first[n] != again[n]], [])
            modes = lambda d: sorted((os.path.relpath(t, d), os.stat(t).st_mode)
                                     for t, _, _ in os.walk(d))
            self.assertEqual(modes(Release.dist), modes(dist))

    def test_a_failure_leaves_the_release_as_it_was(self):
        Release.make()
        before = tree_bytes(Release.dist)
        for args in ((URL, "--test", "/nonexistent/file.apk"),
                     ("https://x.invalid/'; reboot; '", "--test"),
                     (URL, "--test", *built_files()[:2], built_files()[1]),
                     (URL, "--test", os.path.join(BUILD, "SHA256SUMS"))):
            p = release("assemble", Release.dist, VERSION, Release.keys, *args, check=False)
            self.assertNotEqual(p.returncode, 0, args)
            self.assertEqual(tree_bytes(Release.dist), before, args)
            self.assertEqual(sorted(os.listdir(Release.dist)), [VERSION, "feeds", "keys"])

    def test_throwaway_keys_are_reused_and_only_their_owner_reads_keys(self):
        with tempfile.TemporaryDirectory() as work:
            keys = os.path.join(work, "keys")
            release("keys", keys)
            made = tree_bytes(keys)
            release("keys", keys)
            self.assertEqual(tree_bytes(keys), made)
            self.assertEqual(os.stat(keys).st_mode & 0o777, 0o700)
            for name in made:
                self.assertEqual(os.stat(os.path.join(keys, name)).st_mode & 0o777, 0o600, name)
            os.chmod(os.path.join(keys, "apk.pem"), 0o640)
            p = release("assemble", os.path.join(work, "dist"), VERSION, keys, URL, check=False)
            self.assertNotEqual(p.returncode, 0)
            self.assertIn("chmod 600", p.stderr)
            self.assertEqual(os.listdir(os.path.join(work, "dist")), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
