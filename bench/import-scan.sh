#!/usr/bin/env bash
# Times `ostrel-g import` of a scan-sized PLY model: 871,200 triangles and 435,600 vertices of a
# closed, rough torus, as a scanner's software exports it: binary little-endian with float
# coordinates, and the same mesh as ASCII PLY. Each run imports into a new database: the content pre-check, the import library's read,
# the merge of vertices by position, the closedness check, the write and the check that the
# result loads. Prints every run's wall time, the best and the median, and whether the best
# meets the target of 1.5 s (on a shared machine other work only ever slows a run down).
#
# Environment: OSTREL_BENCH_BUILD_DIR (default: build-bench in the source tree), a Release build
# built (or brought up to date) here; OSTREL_BENCH_REPETITIONS (default 5).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OSTREL_BENCH_BUILD_DIR:-$root/build-bench}"
repetitions="${OSTREL_BENCH_REPETITIONS:-5}"
target=1.5

echo "== building ostrel-g and the model generator (Release) in $build" >&2
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    # As the "bench" preset of CMakePresets.json, with the build directory and source given here.
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF \
        -DOSTREL_BUILD_VIEWER=OFF -DOSTREL_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --parallel 4 --target ostrel-g ostrel_bench_make_scan_ply >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# time_import FILE LABEL: runs the import, prints the runs; sets best and median.
time_import() {
    local file=$1 label=$2 times=() out t start end
    for ((i = 1; i <= repetitions; ++i)); do
        rm -f "$work/scan.g"
        start=$(date +%s.%N)
        out=$("$build/tools/ostrel-g" import "$file" "$work/scan.g" --name scan)
        end=$(date +%s.%N)
        case "$out" in
        *"871200 triangles, 435600 vertices, closed"*) ;;
        *) echo "unexpected result: $out" >&2; exit 1 ;;
        esac
        t=$(echo "$end - $start" | bc -l)
        times+=("$t")
        printf '%s run %d: %.3f s\n' "$label" "$i" "$t"
    done
    local sorted=($(printf '%s\n' "${times[@]}" | sort -g))
    best=${sorted[0]}
    median=${sorted[$((repetitions / 2))]}
}

status=0
for kind in binary ascii; do
    flag=""
    [[ $kind == ascii ]] && flag=--ascii
    "$build/bench/ostrel_bench_make_scan_ply" $flag "$work/scan.ply"
    echo "$kind model: $(stat -c %s "$work/scan.ply") bytes" >&2
    time_import "$work/scan.ply" "$kind"
    verdict=$(echo "$best <= $target" | bc -l)
    printf 'import of 871,200 triangles, %s PLY: best %.3f s, median %.3f s, target %.1f s: %s\n' \
        "$kind" "$best" "$median" "$target" "$([[ $verdict == 1 ]] && echo met || echo MISSED)"
    [[ $verdict == 1 ]] || status=1
done
exit $status
