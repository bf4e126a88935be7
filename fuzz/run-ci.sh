#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one: first its seed corpus in fuzz/corpus is
# replayed, then it fuzzes from a fixed seed for a fixed number of inputs (about 20 seconds each
# on one core of a current machine for the loader's targets, a few seconds for each import
# format), so that a run tries the same inputs on a fast machine and a slow one; a time limit of
# four times that only guards against a machine far slower than expected. The import targets
# run with a tighter allocation limit: a model of at most 64 KiB that makes the import library
# ask for more than 256 MB at once, or grow past 1.5 GB, got past its pre-check. Any crash, leak, timeout, memory blow-up or sanitizer report makes the script fail;
# the input that caused it is kept in <build>/fuzz-artifacts.
#
#   OSTREL_FUZZ_BUILD    build directory (default build-fuzz)
#   OSTREL_FUZZ_SECONDS  fuzz for this many seconds per target instead of the fixed counts
set -euo pipefail
cd "$(dirname "$0")/.."

build=${OSTREL_FUZZ_BUILD:-build-fuzz}
targets=(load_bytes load_rows shoot_rays
         import_stl import_ply import_off import_gltf import_glb import_3mf import_obj)
# Inputs per target, corpus replay included: each target's rate differs by a factor of 30.
declare -A runs=([load_bytes]=30000 [load_rows]=4000 [shoot_rays]=60000
                 [import_stl]=600 [import_ply]=2500 [import_off]=4000 [import_gltf]=8000
                 [import_glb]=8000 [import_3mf]=4000 [import_obj]=500)

mkdir -p "$build"
# The "fuzz" preset of CMakePresets.json (clang-14, RelWithDebInfo, fuzz targets only), in $build.
cmake --preset fuzz -B "$build" > "$build/configure.log" || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}" > "$build/build.log" \
    || { tail -n 40 "$build/build.log"; exit 1; }

artifacts="$build/fuzz-artifacts"
rm -rf "$artifacts"
mkdir -p "$artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The import library's own leaks on a failed import (nothing of ours is suppressed).
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan-import.supp

failed=()
for t in "${targets[@]}"; do
    work=$(mktemp -d)
    dict=()
    if [ -f "fuzz/$t.dict" ]; then
        dict=(-dict="fuzz/$t.dict")
    fi
    if [ -n "${OSTREL_FUZZ_SECONDS:-}" ]; then
        bound=(-max_total_time="$OSTREL_FUZZ_SECONDS")
        what="${OSTREL_FUZZ_SECONDS}s"
    else
        bound=(-runs="${runs[$t]}" -max_total_time=80)
        what="${runs[$t]} inputs"
    fi
    limits=(-rss_limit_mb=2048 -malloc_limit_mb=1024)
    if [[ $t == import_* ]]; then
        limits=(-rss_limit_mb=1536 -malloc_limit_mb=256)
    fi
    echo "== fuzz_$t: replay fuzz/corpus/$t, then $what from seed 1"
    # New inputs go to the scratch directory; the committed corpus is only read.
    if ! "$build/fuzz/fuzz_$t" "${dict[@]}" -seed=1 "${bound[@]}" \
        "${limits[@]}" -timeout=10 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
        "$work" "fuzz/corpus/$t" > "$artifacts/$t.log" 2>&1; then
        failed+=("$t")
        tail -n 60 "$artifacts/$t.log"
    else
        grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE" \
            "$artifacts/$t.log" || true
    fi
    rm -rf "$work"
done

if [ "${#failed[@]}" -ne 0 ]; then
    echo "fuzzing failed: ${failed[*]}; inputs and logs in $artifacts" >&2
    exit 1
fi
echo "fuzzing passed"
