#!/usr/bin/env python3
"""familiar_names.py ARCHIVE: names the image in a docker-archive as
`docker save` does, tidewell-autologin:TAG, not docker.io/library/…,
which is how podman writes them; every other byte of the archive stays."""
import io
import json
import sys
import tarfile

PREFIX = "docker.io/library/"


def familiar(name):
    return name[len(PREFIX):] if name.startswith(PREFIX) else name


def main():
    path = sys.argv[1]
    with tarfile.open(path) as tar:
        members = [(m, tar.extractfile(m).read() if m.isfile() else None)
                   for m in tar.getmembers()]
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as tar:
        for member, data in members:
            if member.name == "manifest.json":
                manifest = json.loads(data)
                for image in manifest:
                    image["RepoTags"] = [familiar(t) for t in image.get("RepoTags") or []]
                data = json.dumps(manifest, separators=(",", ":")).encode()
            elif member.name == "repositories":
                data = json.dumps({familiar(k): v for k, v in json.loads(data).items()},
                                  separators=(",", ":")).encode()
            if data is not None:
                member.size = len(data)
                tar.addfile(member, io.BytesIO(data))
            else:
                tar.addfile(member)


if __name__ == "__main__":
    main()
