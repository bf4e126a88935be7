#!/usr/bin/env bash
# Builds the programs in build/ and opens the viewer on the bundled showcase database.
# Installs the Debian packages it needs first, when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
# The "run" preset of CMakePresets.json: RelWithDebInfo in build/, without tests and benchmarks.
cmake --preset run
cmake --build --preset run --parallel "$(nproc)"
if [ -x build/src/OSTREL-GUI ]; then
    exec build/src/OSTREL-GUI build/examples/showcase.g
else
    exec build/tools/ostrel-g info build/examples/showcase.g
fi
