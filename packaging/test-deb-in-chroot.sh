#!/usr/bin/env bash
# Installs the Debian package into a throwaway Debian 12 root, with apt-get resolving its
# Depends from Debian's archive, and runs the programs there. The build machine itself is never
# touched: its own headers and libraries would hide what the package lacks.
# Usage: packaging/test-deb-in-chroot.sh PACKAGE.deb [--with-dev] [--keep]
#   --with-dev  also build tests/install/consumer in the root against the installed library,
#               through its CMake package and through pkg-config, and run it on the example
#   --keep      leave the root in place and print where it is
# Needs root (debootstrap, chroot) and network access to the Debian mirror.
set -euo pipefail
deb=$(realpath "$1")
shift
keep=
with_dev=
for option in "$@"; do
    case $option in
    --keep) keep=--keep ;;
    --with-dev) with_dev=yes ;;
    *)
        echo "test-deb-in-chroot: unknown option '$option'" >&2
        exit 2
        ;;
    esac
done
here=$(dirname "$(realpath "$0")")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

if [ "$(id -u)" -ne 0 ]; then
    echo "test-deb-in-chroot: must run as root (debootstrap and chroot)" >&2
    exit 1
fi
if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-chroot.XXXXXX")
chmod 755 "$root" # apt's download user must reach the root's cache
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    if [ "$keep" = --keep ]; then
        echo "test-deb-in-chroot: kept $root"
    else
        rm -rf --one-file-system "$root" "$root.log"
    fi
}
trap cleanup EXIT

echo "== debootstrap bookworm into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 || {
    tail -20 "$root.log" >&2
    exit 1
}
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen "$@"; }

echo "== apt-get install $(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get update -q >/dev/null
in_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")"

# An example shipped in the package, or else a small database written on this side.
example=/usr/share/ostrel-gui/examples/showcase.g
if [ ! -f "$root$example" ]; then
    example=/tmp/fixture.g
    sqlite3 "$root$example" ".read $here/../tests/install/consumer-fixture.sql"
fi
object=$(sqlite3 "$root$example" \
    "SELECT name FROM object WHERE name NOT IN (SELECT child FROM member) ORDER BY id LIMIT 1")

echo "== ostrel-g --version"
in_root ostrel-g --version
echo "== ostrel-g info $example"
in_root ostrel-g info "$example"

if in_root sh -c 'command -v ostrel-render' >/dev/null; then
    echo "== ostrel-render $example $object"
    in_root ostrel-render --version
    in_root ostrel-render "$example" "$object" -o /tmp/render.png
    if [ "$(head -c 8 "$root/tmp/render.png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
        echo "test-deb-in-chroot: ostrel-render wrote no PNG" >&2
        exit 1
    fi
    echo "wrote a PNG of $(stat -c %s "$root/tmp/render.png") bytes"
else
    echo "== ostrel-render is not in the package; not run"
fi

# The viewer has no batch mode: it must start on the example and keep running until stopped,
# which shows that its libraries and Qt's platform plugin came with the package's Depends.
echo "== OSTREL-GUI $example (offscreen, stopped after 5 s)"
status=0
in_root timeout 5 OSTREL-GUI "$example" >/dev/null || status=$?
if [ "$status" -ne 124 ]; then
    echo "test-deb-in-chroot: OSTREL-GUI ended with status $status before it was stopped" >&2
    exit 1
fi
echo "OSTREL-GUI was running"

if [ -n "$with_dev" ]; then
    # Only what the package suggests and a compiler: the JSON parser and the rest of the build
    # machine's libraries are not there.
    echo "== building against the installed library"
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        g++ cmake make libsqlite3-dev pkgconf >/dev/null
    cp -r "$here/../tests/install/consumer" "$root/tmp/consumer"
    version=$(dpkg-deb -f "$deb" Version)
    in_root cmake -S /tmp/consumer -B /tmp/consumer-build "-DEXPECTED_VERSION=$version" >/dev/null
    in_root cmake --build /tmp/consumer-build >/dev/null
    echo "-- find_package(OstrelGeom):"
    in_root /tmp/consumer-build/consumer "$example"
    in_root sh -c 'c++ -std=c++17 /tmp/consumer/main.cpp \
        $(pkg-config --static --cflags --libs ostrelgeom) -o /tmp/consumer-pc'
    echo "-- pkg-config ostrelgeom:"
    in_root /tmp/consumer-pc "$example"
fi
echo "test-deb-in-chroot: the package installs and runs on a clean Debian 12"
