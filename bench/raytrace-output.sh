#!/usr/bin/env bash
# The viewer's Raytrace of the end-to-end scenes (the ball on its plinth, the showcase) against
# printing and flushing its shading lines alone, one thread, the viewer's default camera: prints
# each figure with the ratio, the lines going to a file and to /dev/null.
#
# Environment: OSTREL_BENCH_VIEW_BUILD_DIR (default: build-view in the source tree), a Release
# build with the viewer; OSTREL_BENCH_REPETITIONS (default 5).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${OSTREL_BENCH_VIEW_BUILD_DIR:-$root/build-view}"
reps="${OSTREL_BENCH_REPETITIONS:-5}"

echo "== building (Release, with the viewer) in $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF \
    -DOSTREL_BUILD_VIEWER=ON -DOSTREL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel 4 --target ostrel_bench_raytrace_output ostrel_examples >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-raytrace-XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for scene in "fixtures/viewer_scene.g|ball on plinth" "examples/showcase.g|showcase"; do
    db="$build/${scene%%|*}" object="${scene#*|}"
    echo "-- $object, lines to a file"
    "$build/bench/ostrel_bench_raytrace_output" "$db" "$object" "$reps" >"$work/lines.txt"
    echo "-- $object, lines to /dev/null"
    "$build/bench/ostrel_bench_raytrace_output" "$db" "$object" "$reps" >/dev/null
done 2>&1
