#!/usr/bin/env bash
# Long fuzzing runs, for a developer's machine rather than CI: builds the fuzz targets like
# fuzz/run-ci.sh and runs each for longer, from a random seed, with several workers. The corpus
# each target grows is kept in <build>/fuzz-corpus/<target> and reused by the next run; inputs
# that crash land in <build>/fuzz-artifacts. Copy new interesting inputs into fuzz/corpus (after
# `-merge=1`) and turn every crash into a regression test under tests/geom.
#
#   bench/fuzz-long.sh [seconds per target, default 1800] [target ...]
#   bench/fuzz-long.sh 600 imports      every import format's target
#   OSTREL_FUZZ_BUILD    build directory (default build-fuzz)
#   OSTREL_FUZZ_WORKERS  parallel workers per target (default: half the cores)
#   OSTREL_FUZZ_PARALLEL 1: run the targets at once rather than one after the other
#
# Each target's figures (inputs run, rate, coverage, peak memory) are printed at its end. The
# import targets run under the same allocation limits as in CI.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-1800}
shift || true
imports=(import_stl import_ply import_off import_gltf import_glb import_3mf import_obj)
targets=()
for t in "$@"; do
    if [ "$t" = imports ]; then
        targets+=("${imports[@]}")
    else
        targets+=("$t")
    fi
done
if [ "${#targets[@]}" -eq 0 ]; then
    targets=(load_bytes load_rows shoot_rays "${imports[@]}")
fi
build=${OSTREL_FUZZ_BUILD:-build-fuzz}
workers=${OSTREL_FUZZ_WORKERS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}

# The "fuzz" preset of CMakePresets.json, in $build.
cmake --preset fuzz -B "$build" > /dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan-import.supp
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

run_target() {
    local t=$1
    local corpus="$build/fuzz-corpus/$t"
    mkdir -p "$corpus"
    local dict=()
    if [ -f "fuzz/$t.dict" ]; then
        dict=(-dict="fuzz/$t.dict")
    fi
    local limits=(-rss_limit_mb=2048 -malloc_limit_mb=1024)
    if [[ $t == import_* ]]; then
        limits=(-rss_limit_mb=1536 -malloc_limit_mb=256)
    fi
    local log="$artifacts/$t-long.log"
    local status=0
    "$build/fuzz/fuzz_$t" "${dict[@]}" -fork="$workers" -ignore_crashes=1 \
        -max_total_time="$seconds" "${limits[@]}" -timeout=10 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
        "$corpus" "fuzz/corpus/$t" > "$log" 2>&1 || status=1
    local crashes
    crashes=$(find "$artifacts" -maxdepth 1 -name "$t-*" ! -name "*.log" ! -name "*.summary" | wc -l)
    {
        echo "== fuzz_$t for ${seconds}s with $workers workers (corpus $corpus)"
        grep -aE "^#[0-9]+: cov|DONE|INFO: fuzzed for|^stat::" "$log" | tail -n 4 || true
        echo "   inputs kept in $artifacts: $crashes"
    }
    [ "$status" -eq 0 ] && [ "$crashes" -eq 0 ]
}

status=0
if [ -n "${OSTREL_FUZZ_PARALLEL:-}" ]; then
    pids=()
    for t in "${targets[@]}"; do
        run_target "$t" > "$artifacts/$t-long.summary" &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || status=1
        cat "$artifacts/${targets[$i]}-long.summary"
    done
else
    for t in "${targets[@]}"; do
        run_target "$t" || status=1
    done
fi
exit "$status"
