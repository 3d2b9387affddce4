#!/usr/bin/env bash
# Runs the README's `make test` on a fresh Debian 12 (bookworm): a minimal root made with
# debootstrap that holds only the toolchain the README promises (make, g++, cmake, git,
# ninja-build, python3), a clean clone of the committed state of this checkout, and
# nothing else. Everything else a test needs must come from scripts/setup.sh, which the
# README's command runs; a test that passes here does not depend on what happened to be
# installed on a developer's machine. Run it before changing the set-up.
#
#   sudo scripts/fresh_machine_check.sh [--jobs N] [--keep] [--dir DIR] [--mirror URL]
#
# Needs root (debootstrap, chroot and mounts) and the Debian mirror; installs debootstrap
# on this machine when it is missing. The root is made under /var/tmp and removed
# afterwards unless --keep is given. The mounts live in a private mount namespace, so
# they go with the run however it ends.
set -euo pipefail

jobs=$(nproc)
keep=0
dir=""
mirror="http://deb.debian.org/debian"
toolchain="make,g++,cmake,git,ninja-build,python3,ca-certificates"

usage() {
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}

while [ $# -gt 0 ]; do
    case "$1" in
        --jobs) jobs="${2:?--jobs needs a number}"; shift 2 ;;
        --keep) keep=1; shift ;;
        --dir) dir="${2:?--dir needs a folder}"; shift 2 ;;
        --mirror) mirror="${2:?--mirror needs a URL}"; shift 2 ;;
        -h|--help) usage 0 ;;
        *) echo "fresh-machine: unknown argument '$1'" >&2; usage 1 ;;
    esac
done
case "$jobs" in ''|*[!0-9]*) echo "fresh-machine: --jobs takes a number, not '$jobs'" >&2; exit 1 ;; esac

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-machine: must run as root (debootstrap, chroot and mounts); try: sudo $0 $*" >&2
    exit 1
fi

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
if ! git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null; then
    echo "fresh-machine: $source_dir is not a git checkout with a commit" >&2
    exit 1
fi
if [ -n "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ]; then
    echo "fresh-machine: note: uncommitted changes are not part of the run (it clones HEAD)"
fi

if ! command -v debootstrap >/dev/null 2>&1; then
    echo "== installing debootstrap on this machine"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null \
        || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null; } \
        || { echo "fresh-machine: cannot install debootstrap" >&2; exit 1; }
fi

if [ -z "$dir" ]; then
    dir="$(mktemp -d /var/tmp/vellastro-fresh-XXXXXX)"
elif [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
    echo "fresh-machine: $dir exists and is not empty" >&2
    exit 1
fi
mkdir -p "$dir"
cleanup() {
    if [ "$keep" -eq 1 ]; then
        echo "fresh-machine: the root stays in $dir"
    else
        rm -rf --one-file-system "$dir"
    fi
}
trap cleanup EXIT

started=$(date +%s)
phase() { echo "== $1 ($(( $(date +%s) - started )) s since the start)"; }

phase "debootstrap: Debian 12 with $toolchain"
if ! debootstrap --variant=minbase --include="$toolchain" bookworm "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1; then
    tail -20 "$dir.debootstrap.log" >&2
    echo "fresh-machine: debootstrap failed (whole log: $dir.debootstrap.log)" >&2
    exit 1
fi
rm -f "$dir.debootstrap.log"
cp /etc/resolv.conf "$dir/etc/resolv.conf"

phase "cloning $(git -C "$source_dir" rev-parse --short HEAD) into the root"
git clone -q --no-local "$source_dir" "$dir/src"

phase "make test JOBS=$jobs inside the root"
# A private mount namespace: /proc, /sys and /dev (with pts and shm, which the terminal
# and shared-memory tests use) exist for the run only.
if unshare --mount --propagation private -- /bin/sh -ec '
    root="$1"; jobs="$2"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 /bin/sh -c "cd /src && make test JOBS=$jobs"
' fresh-machine "$dir" "$jobs"; then
    phase "done"
    echo "fresh-machine: make test passed on a fresh Debian 12 in $(( $(date +%s) - started )) s"
else
    phase "failed"
    echo "fresh-machine: make test FAILED on a fresh Debian 12 (see above)" >&2
    exit 1
fi
