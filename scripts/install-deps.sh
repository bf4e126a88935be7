#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the project, when they are missing.
# Uses apt-get, through sudo when not run as root. Safe to run again: it does nothing when all
# packages are present.
set -euo pipefail

packages=(
    cmake g++ make pkgconf git
    qtbase5-dev qtbase5-dev-tools
    libsqlite3-dev sqlite3
    nlohmann-json3-dev
    libassimp-dev zlib1g-dev
    libgtest-dev libgmock-dev
    libbenchmark-dev
    xvfb xdotool imagemagick x11-utils
    clang-14 libclang-rt-14-dev
    fonts-dejavu-core
    dpkg-dev desktop-file-utils shared-mime-info libglib2.0-bin groff-base
    debootstrap
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
