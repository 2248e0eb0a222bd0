#!/usr/bin/env python3
"""normalize.py ARCHIVE...: makes the archives that podman and buildah
wrote the same bytes on every build of the same sources, and names images
as `docker save` does.

- A docker-archive: its image is named tidewell-autologin:TAG, not
  docker.io/library/..., as podman writes it; the image config loses the
  "container" field, which names buildah's working container by a random
  id (and with it the legacy layer folder's id goes).
- Every archive: each entry dated SOURCE_DATE_EPOCH, owned by 0:0 without
  names, in name order."""
import hashlib
import io
import json
import os
import sys
import tarfile

PREFIX = "docker.io/library/"


def familiar(name):
    return name[len(PREFIX):] if name.startswith(PREFIX) else name


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


def docker_archive(entries):
    """entries (name: ("file", bytes) | ("dir", None) | ("link", target)) of
    a docker-archive of one image, rewritten."""
    manifest = json.loads(entries.pop("manifest.json")[1])
    repositories = json.loads(entries.pop("repositories")[1])
    [image] = manifest
    image["RepoTags"] = [familiar(t) for t in image.get("RepoTags") or []]
    config = json.loads(entries.pop(image["Config"])[1])
    config.pop("container", None)
    data = compact(config)
    digest = hashlib.sha256(data).hexdigest()
    image["Config"] = f"{digest}.json"
    entries[image["Config"]] = ("file", data)
    # The legacy layer folder (for engines before 1.10), which repositories
    # names, had an id made from the old config: one from the new instead.
    renamed = {}
    for top in {t for tags in repositories.values() for t in tags.values()}:
        new = hashlib.sha256(f"{digest}:legacy".encode()).hexdigest()
        for name in [n for n in entries if n == top or n.startswith(top + "/")]:
            entries[new + name[len(top):]] = entries.pop(name)
        meta = json.loads(entries[new + "/json"][1])
        meta.pop("container", None)
        meta["id"] = new
        entries[new + "/json"] = ("file", compact(meta))
        renamed[top] = new
    entries["manifest.json"] = ("file", compact(manifest))
    entries["repositories"] = ("file", compact({
        familiar(repo): {tag: renamed.get(top, top) for tag, top in tags.items()}
        for repo, tags in repositories.items()}))
    return entries


def read(path):
    entries = {}
    with tarfile.open(path) as tar:
        for m in tar.getmembers():
            name = m.name.rstrip("/")
            if m.issym():
                entries[name] = ("link", m.linkname)
            elif m.isdir():
                entries[name] = ("dir", None)
            else:
                entries[name] = ("file", tar.extractfile(m).read())
    return entries


def write(path, entries, epoch):
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as tar:
        for name in sorted(entries):
            kind, payload = entries[name]
            info = tarfile.TarInfo(name)
            info.mtime, info.uid, info.gid, info.uname, info.gname = epoch, 0, 0, "", ""
            if kind == "link":
                info.type, info.linkname = tarfile.SYMTYPE, payload
                tar.addfile(info)
            elif kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(info)
            else:
                info.size, info.mode = len(payload), 0o644
                tar.addfile(info, io.BytesIO(payload))


def main():
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    for path in sys.argv[1:]:
        entries = read(path)
        if "manifest.json" in entries and "repositories" in entries:
            entries = docker_archive(entries)
        write(path, entries, epoch)


if __name__ == "__main__":
    main()
