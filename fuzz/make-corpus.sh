#!/usr/bin/env bash
# Remakes the seed corpus in fuzz/corpus from the example databases and test fixtures of a fuzz
# build (fuzz/run-ci.sh makes one): the databases themselves and with small pages for
# fuzz_load_bytes, their rows for fuzz_load_rows, hand-made rays for fuzz_shoot_rays. Inputs
# kept from crashes, named regression-*, are left alone.
#   fuzz/make-corpus.sh [build directory, default build-fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seeds="$build/fuzz/ostrel-fuzz-seeds"
cmake --build "$build" --target ostrel-fuzz-seeds ostrel_examples > /dev/null

# Inputs kept from crashes (regression-*) stay.
for t in load_bytes load_rows shoot_rays; do
    mkdir -p "fuzz/corpus/$t"
    find "fuzz/corpus/$t" -type f ! -name 'regression-*' -delete
done
for g in "$build"/examples/*.g "$build"/fixtures/primitive_*.g "$build"/fixtures/tools_tree.g \
    "$build"/fixtures/viewer_names.g; do
    stem=$(basename "$g" .g)
    "$seeds" shrink "$g" "fuzz/corpus/load_bytes/$stem-small.g"
    "$seeds" rows "$g" "fuzz/corpus/load_rows/$stem"
done
for g in "$build"/examples/*.g; do
    cp "$g" "fuzz/corpus/load_bytes/$(basename "$g")"
done
"$seeds" rays fuzz/corpus/shoot_rays
du -sh fuzz/corpus
