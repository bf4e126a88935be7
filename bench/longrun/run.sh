#!/usr/bin/env bash
# Long runs in one process: 1,000 renders at a coarse pixels-per-ray value and 1,000 load/close
# cycles of the showcase example, first in the plain build (resident memory at start and end),
# then in a sanitizer build under LeakSanitizer, whose only suppressions (lsan.supp) name
# allocations that Qt keeps for the life of the process.
#
#   bench/longrun/run.sh [count, default 1000] [pixels per ray, default 20]
#   OSTREL_LONGRUN_BUILD       plain build directory (default build)
#   OSTREL_LONGRUN_ASAN_BUILD  sanitizer build directory (default build-asan); "none" skips it
set -euo pipefail
cd "$(dirname "$0")/../.."

count=${1:-1000}
ppr=${2:-20}
plain=${OSTREL_LONGRUN_BUILD:-build}
asan=${OSTREL_LONGRUN_ASAN_BUILD:-build-asan}
jobs=$(nproc)
status=0

run_driver() { # build directory, then the driver's arguments
    local dir=$1
    shift
    local db="$dir/examples/showcase.g"
    "$dir/bench/longrun/ostrel_longrun" renders "$db" showcase "$count" "$ppr" || status=1
    "$dir/bench/longrun/ostrel_longrun" loads "$db" "$count" || status=1
}

echo "== plain build ($plain)"
cmake -S . -B "$plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_BENCH=ON > /dev/null
cmake --build "$plain" --parallel "$jobs" --target ostrel_longrun ostrel_examples > /dev/null
run_driver "$plain"

if [ "$asan" != none ]; then
    echo "== sanitizer build ($asan), LeakSanitizer on"
    cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_BENCH=ON \
        > /dev/null
    cmake --build "$asan" --parallel "$jobs" --target ostrel_longrun ostrel_examples > /dev/null
    export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
    # Full stacks at each allocation, so that the suppressions can name where Qt allocated.
    export LSAN_OPTIONS="suppressions=$PWD/bench/longrun/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=1"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # The sanitizers' own bookkeeping grows with the work done; only leaks count here.
    OSTREL_LONGRUN_MAX_GROWTH_KB=1000000000 run_driver "$asan"
fi
exit "$status"
