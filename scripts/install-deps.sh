#!/usr/bin/env bash
# Installs the Debian packages that one purpose needs, when they are missing:
#
#   bash scripts/install-deps.sh run    build and run the programs (the default)
#   bash scripts/install-deps.sh test   the above, plus what the test suite uses
#   bash scripts/install-deps.sh ci     the above, plus what the later CI stages use (fuzzing,
#                                       benchmarks, the Debian package and its clean-root check)
#   bash scripts/install-deps.sh --list SET   prints the packages of SET, one per line
#
# Each set includes the ones above it, so a user who only wants the viewer gets no compiler for
# fuzzing, no benchmark library, no X server and no debootstrap. Uses apt-get, through sudo when
# not run as root. Safe to run again: it does nothing when all packages are present.
set -euo pipefail

# Building the library, the viewer and the tools, and running them.
run_packages=(
    cmake g++ make pkgconf
    qtbase5-dev qtbase5-dev-tools
    libsqlite3-dev
    nlohmann-json3-dev
    libassimp-dev zlib1g-dev
    # ostrel-render parses its options with CLI11.
    libcli11-dev
    # The viewer draws its texts with a font; a minimal system has none.
    fonts-dejavu-core
)

# The test suite: GoogleTest, the sqlite3 shell for hand-written fixtures, a real X server with
# input events and screenshots for the end-to-end test, the desktop-entry, file-type and manual
# page checks, and an independent ray tracer to compare pictures with.
test_packages=(
    libgtest-dev libgmock-dev
    sqlite3
    xvfb xdotool imagemagick x11-utils
    desktop-file-utils shared-mime-info libglib2.0-bin groff-base
    povray
)

# Later CI stages: the fuzz targets (clang and its sanitizer runtime), the benchmarks (Google
# Benchmark), the formatting check, the Debian package (dpkg-dev, and file for cpack's library
# dependency scan) and the install into a throwaway Debian root (debootstrap).
ci_packages=(
    clang-14 libclang-rt-14-dev
    libbenchmark-dev
    clang-format git
    dpkg-dev file
    debootstrap
)

list=
if [ "${1:-}" = --list ]; then
    list=yes
    shift
fi
set_name=${1:-run}
case $set_name in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
ci) packages=("${run_packages[@]}" "${test_packages[@]}" "${ci_packages[@]}") ;;
*)
    echo "install-deps: unknown set '$set_name' (run, test or ci)" >&2
    exit 2
    ;;
esac

if [ -n "$list" ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages ($set_name): ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt-get (an unattended upgrade, a second build) may hold the lock for a while.
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
"${apt[@]}" update -q
"${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
