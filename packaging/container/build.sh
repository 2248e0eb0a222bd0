#!/usr/bin/env bash
# packaging/container/build.sh [--skip-if-unable] [ROUTER-BUILD]: container images of the
# static programs that ./build-router.sh made (default build/router), built
# FROM scratch with Debian's buildah, nothing pulled from a registry:
#   build/container/tidewell-autologin_<version>_<platform>.tar
#       one image per platform (amd64, arm64, arm-v7, arm-v6), in the format
#       `docker save` writes, which `docker load -i` (older engines too) and
#       `podman load -i` read, tagged tidewell-autologin:<version> and :latest
#       (not compressed: podman 4.3 cannot load a compressed one)
#   build/container/tidewell-autologin_<version>_oci.tar
#       all four in one multi-platform OCI archive, for a registry:
#       skopeo copy --all oci-archive:… docker://…
# Each holds the daemon, which is also (as tidewell-container) the entry that
# turns TIDEWELL_* variables into config.txt (packaging/container/README in
# the main README), a user and its /data folder; nothing else: no shell, no
# package manager.
# With --skip-if-unable (the tests' run), a machine that cannot build images
# at all (a plain chroot, capabilities dropped) is said so and skipped.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
skip_if_unable=false
if [[ ${1:-} == --skip-if-unable ]]; then
  skip_if_unable=true
  shift
fi
router=$(cd "${1:-$root/build/router}" && pwd)
out=$root/build/container
"$root/scripts/setup.sh" --container >&2
umask 022

version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
                                         stat -c %Y "$root/CMakeLists.txt")}
export SOURCE_DATE_EPOCH
name=tidewell-autologin
# The user the daemon runs as: no one's on the host, as distroless images do.
uid=65532

# Neither tool needs a network here, yet both ask a resolver for
# "localhost" when /etc/hosts lacks it, and wait seconds for each answer:
# where a network namespace can be made, they run in an empty one.
offline=()
if unshare -n true 2> /dev/null; then offline=(unshare -n); fi
buildah() { "${offline[@]}" buildah "$@"; }
podman() { "${offline[@]}" podman "$@"; }

# A private store, so that the machine's own images and settings stay as
# they are; vfs works wherever overlay mounts are not allowed.
work=$(mktemp -d)
store=(--root "$work/storage" --runroot "$work/run" --storage-driver vfs)
cleanup() {
  buildah "${store[@]}" rm --all > /dev/null 2>&1 || true
  chmod -R u+w "$work" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The platform, its Debian-style name and the router program it takes.
platforms=("amd64  x86_64" "arm64  aarch64" "arm/v7 arm" "arm/v6 arm")

labels=(
  --label "org.opencontainers.image.title=$name"
  --label "org.opencontainers.image.description=Keeps a machine logged in to the Tidewell campus network (澜汐大学校园网自动登录)"
  --label "org.opencontainers.image.version=$version"
  --label "org.opencontainers.image.created=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)"
)
if revision=$(git -C "$root" rev-parse HEAD 2> /dev/null); then
  labels+=(--label "org.opencontainers.image.revision=$revision")
fi
# Where the image's source is published: TIDEWELL_IMAGE_SOURCE, else the
# clone's origin when it is a public address (never a local path).
source_url=${TIDEWELL_IMAGE_SOURCE:-$(git -C "$root" config --get remote.origin.url 2> /dev/null || true)}
if [[ $source_url == http*://* ]]; then
  labels+=(--label "org.opencontainers.image.source=$source_url")
fi

# The files of one image, as a tar with exact owners, modes and times.
rootfs() {
  local arch=$1 tree=$work/tree-$1
  rm -rf "$tree"
  install -d -m 755 "$tree/usr/bin" "$tree/etc"
  install -d -m 700 -o "$uid" -g "$uid" "$tree/data"
  install -m 755 "$router/Tidewell_Net_AutoLogin-$arch" "$tree/usr/bin/Tidewell_Net_AutoLogin"
  # The same program: under this name, the entry and the health check.
  ln -s Tidewell_Net_AutoLogin "$tree/usr/bin/tidewell-container"
  printf 'root:x:0:0:root:/:/usr/bin/tidewell-container\ntidewell:x:%s:%s:%s:/data:/usr/bin/tidewell-container\n' \
    "$uid" "$uid" "$name" > "$tree/etc/passwd"
  printf 'root:x:0:\ntidewell:x:%s:\n' "$uid" > "$tree/etc/group"
  chmod 644 "$tree/etc/passwd" "$tree/etc/group"
  tar --format=gnu --sort=name --numeric-owner --mtime=@"$SOURCE_DATE_EPOCH" \
    -C "$tree" -cf "$work/rootfs-$arch.tar" usr etc data
}

mkdir -p "$out"
rm -f "$out/${name}_${version}_"*

# Whether this machine can make an image at all: an empty one, committed.
if ! probe=$(buildah "${store[@]}" from scratch 2> "$work/probe.log") ||
   ! buildah "${store[@]}" commit --quiet --format docker --rm "$probe" probe \
       > /dev/null 2>> "$work/probe.log"; then
  why=$(tail -n 3 "$work/probe.log")
  if $skip_if_unable; then
    echo "container: skipped: images cannot be built here: $why" >&2
    exit 0
  fi
  echo "container: images cannot be built here: $why" >&2
  exit 1
fi
buildah "${store[@]}" rmi probe > /dev/null

list=$name:$version-list
buildah "${store[@]}" manifest create "$list" > /dev/null
for entry in "${platforms[@]}"; do
  read -r platform arch <<< "$entry"
  variant=${platform#*/}
  [[ $variant == "$platform" ]] && variant=""
  [[ -f $work/rootfs-$arch.tar ]] || rootfs "$arch"
  image=localhost/$name:$version-${platform//\//-}
  ctr=$(buildah "${store[@]}" from --arch "${platform%%/*}" ${variant:+--variant "$variant"} scratch)
  buildah "${store[@]}" add "$ctr" "$work/rootfs-$arch.tar" / > /dev/null
  # The health check (exec form: no shell here) reads the status the
  # daemon wrote: unhealthy once offline for a minute (or waiting for
  # settings), after two checks in a row.
  buildah "${store[@]}" config --os linux --arch "${platform%%/*}" ${variant:+--variant "$variant"} \
    --user "$uid:$uid" --workingdir /data --entrypoint '["/usr/bin/tidewell-container"]' --cmd '' \
    --env TZ=CST-8 --env TIDEWELL_FOLD_REPEATS=1 --env TIDEWELL_FOLLOW_NETWORK=1 \
    --healthcheck 'CMD /usr/bin/tidewell-container --health' --healthcheck-interval 30s \
    --healthcheck-timeout 5s --healthcheck-start-period 30s --healthcheck-retries 2 \
    --stop-signal SIGTERM "${labels[@]}" \
    --created-by "packaging/container/build.sh" "$ctr"
  buildah "${store[@]}" commit --quiet --format docker --timestamp "$SOURCE_DATE_EPOCH" --rm \
    "$ctr" "$image" > /dev/null
  # Named as Docker names its own images: `docker load` then knows it as
  # tidewell-autologin, not localhost/tidewell-autologin.
  tags=("docker.io/library/$name:$version" "docker.io/library/$name:latest")
  buildah "${store[@]}" tag "$image" "${tags[@]}"
  archive=$out/${name}_${version}_${platform//\//-}.tar
  podman "${store[@]}" save --quiet --format docker-archive -o "$archive" "${tags[@]}"
  python3 "$root/packaging/container/normalize.py" "$archive"
  buildah "${store[@]}" rmi "${tags[@]}" > /dev/null
  # Named with its transport: a bare name is looked up in the registries.
  buildah "${store[@]}" manifest add ${variant:+--variant "$variant"} "$list" \
    "containers-storage:$image" > /dev/null
  echo "container: $(basename "$archive"): $(stat -c %s "$archive") bytes," \
    "$(gzip -9nc "$archive" | wc -c) compressed" >&2
done
buildah "${store[@]}" manifest push --quiet --all --format oci "$list" \
  "oci-archive:$out/${name}_${version}_oci.tar:$name:$version"
python3 "$root/packaging/container/normalize.py" "$out/${name}_${version}_oci.tar"
ls "$out"/*
