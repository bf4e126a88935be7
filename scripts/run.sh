#!/usr/bin/env bash
# Builds the programs in build/ and opens the viewer on the bundled showcase database.
# Installs the Debian packages it needs first, when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF
cmake --build build --parallel "$(nproc)"
if [ -x build/src/OSTREL-GUI ]; then
    exec build/src/OSTREL-GUI build/examples/showcase.g
else
    exec build/tools/ostrel-g info build/examples/showcase.g
fi
