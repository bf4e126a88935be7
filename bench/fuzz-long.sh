#!/usr/bin/env bash
# Long fuzzing runs, for a developer's machine rather than CI: builds the fuzz targets like
# fuzz/run-ci.sh and runs each for longer, from a random seed, with several workers. The corpus
# each target grows is kept in <build>/fuzz-corpus/<target> and reused by the next run; inputs
# that crash land in <build>/fuzz-artifacts. Copy new interesting inputs into fuzz/corpus (after
# `-merge=1`) and turn every crash into a regression test under tests/geom.
#
#   bench/fuzz-long.sh [seconds per target, default 1800] [target ...]
#   OSTREL_FUZZ_BUILD    build directory (default build-fuzz)
#   OSTREL_FUZZ_WORKERS  parallel workers per target (default: half the cores)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-1800}
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    targets=(load_bytes load_rows shoot_rays)
fi
build=${OSTREL_FUZZ_BUILD:-build-fuzz}
workers=${OSTREL_FUZZ_WORKERS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOSTREL_FUZZ=ON -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_VIEWER=OFF -DOSTREL_BUILD_BENCH=OFF \
    > /dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
    corpus="$build/fuzz-corpus/$t"
    artifacts="$build/fuzz-artifacts"
    mkdir -p "$corpus" "$artifacts"
    dict=()
    if [ -f "fuzz/$t.dict" ]; then
        dict=(-dict="fuzz/$t.dict")
    fi
    echo "== fuzz_$t for ${seconds}s with $workers workers (corpus $corpus)"
    log="$artifacts/$t-long.log"
    if ! "$build/fuzz/fuzz_$t" "${dict[@]}" -fork="$workers" -ignore_crashes=1 \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
        "$corpus" "fuzz/corpus/$t" > "$log" 2>&1; then
        status=1
    fi
    grep -E "^#[0-9]+: cov|DONE|INFO: fuzzed for" "$log" | tail -n 3 || true
    crashes=$(find "$artifacts" -maxdepth 1 -name "$t-*" ! -name "*.log" | wc -l)
    echo "   inputs kept in $artifacts: $crashes"
    if [ "$crashes" -ne 0 ]; then
        status=1
    fi
done
exit "$status"
