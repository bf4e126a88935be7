#!/usr/bin/env bash
# Builds everything from scratch in build/ and runs every test through ctest.
# Installs the Debian packages it needs first, when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
jobs=$(nproc)
# The "default" preset of CMakePresets.json: RelWithDebInfo in build/, tests, viewer and benchmarks
# on (also when an earlier scripts/run.sh turned the tests off in the same build/); a run that
# finds no test fails.
cmake --preset default
cmake --build --preset default --parallel "$jobs"
ctest --preset default --parallel "$jobs" "$@"
