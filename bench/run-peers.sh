#!/usr/bin/env bash
# Runs the ray-shooting benchmarks of the library and of its peers in one run, on the same
# geometry and rays, and prints each figure with our ratio: the cube-sphere meshes against
# Embree 3 (rtcIntersect1, device threads=1; and rows and tiles of parallel rays against its 8-
# and 16-ray packets), the piles of coincident triangles (ours alone), the CSG grids and the drilled
# plate against POV-Ray 3.7 (its own trace time, +WT1, no antialiasing), the CSG scenes against
# their plain twins, loading the 1M-triangle mesh against Embree's build, the memory of that
# database, and instructions per ray where callgrind is available. Installs the peers from Debian
# when missing (apt-get, through sudo when not root). The peers run as Debian ships them.
#
# Environment: OSTREL_BENCH_BUILD_DIR (default: build-bench in the source tree), a Release build
# of the project's benchmarks; OSTREL_BENCH_REPETITIONS (default 5), runs of each figure, of which
# the best and the median are reported; OSTREL_BENCH_POV_PLATE_REPETITIONS (default 1), runs of
# the peer on the drilled plate, which takes it tens of seconds each; OSTREL_BENCH_CALLGRIND=0
# skips the instruction counts.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${OSTREL_BENCH_BUILD_DIR:-$root/build-bench}"
reps="${OSTREL_BENCH_REPETITIONS:-5}"

packages=(cmake g++ pkgconf libsqlite3-dev nlohmann-json3-dev libbenchmark-dev python3
          libembree-dev povray)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}" >&2
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

echo "== building the benchmarks (Release) in $build" >&2
# As the "bench" preset of CMakePresets.json, with the build directory and source given here.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF \
    -DOSTREL_BUILD_VIEWER=OFF -DOSTREL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel 4 \
    --target ostrel_ray_bench ostrel_bench_make_workloads ostrel_bench_memory \
    ostrel_bench_mesh_exact >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-peers-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Debian's Embree ships a CMake package but no pkg-config file; use pkg-config when present.
embree_flags=(-lembree3)
if pkg-config --exists embree3 2>/dev/null; then
    read -r -a embree_flags <<<"$(pkg-config --cflags --libs embree3)"
fi
g++ -std=c++17 -O3 -DNDEBUG -Wall -Wextra "$here/peers/embree_bench.cpp" "$here/workloads.cpp" \
    "${embree_flags[@]}" -o "$work/embree_bench"

"$build/bench/ostrel_bench_make_workloads" "$work"

echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== $reps repetitions of each figure; single thread throughout" >&2

echo "== ours (Google Benchmark)" >&2
"$build/bench/ostrel_ray_bench" --benchmark_repetitions="$reps" \
    --benchmark_out="$work/ours.json" --benchmark_out_format=json >&2

echo "== Embree" >&2
"$work/embree_bench" "$reps" | tee "$work/embree.txt" >&2

echo "== POV-Ray" >&2
for n in 20 50; do
    for ((r = 1; r <= reps; r++)); do
        # POV-Ray writes its statistics on standard error; it may only write below its working
        # directory, so it runs in the work directory.
        (cd "$work" && povray "+Icsg_$n.pov" "+Opov_$n.ppm" +FP +W500 +H500 -A +WT1 -D) \
            >/dev/null 2>"$work/pov_${n}_$r.log" ||
            { cat "$work/pov_${n}_$r.log" >&2; exit 1; }
        grep 'Trace Time' "$work/pov_${n}_$r.log" | sed "s/^ */csg_$n: /" >&2
    done
done

# The drilled plate traces for tens of seconds in the peer, so it runs once unless asked for more.
plate_reps="${OSTREL_BENCH_POV_PLATE_REPETITIONS:-1}"
for ((r = 1; r <= plate_reps; r++)); do
    (cd "$work" && povray +Iplate_drilled.pov +Opov_plate.ppm +FP +W200 +H200 -A +WT1 -D) \
        >/dev/null 2>"$work/pov_plate_$r.log" ||
        { cat "$work/pov_plate_$r.log" >&2; exit 1; }
    grep 'Trace Time' "$work/pov_plate_$r.log" | sed "s/^ */plate_drilled: /" >&2
done

echo "== exactness of the mesh kernels on the 1M mesh (every ray against the whole line)" >&2
"$build/bench/ostrel_bench_mesh_exact" | tee "$work/exact.txt" >&2 || exact_failed=1

echo "== memory of the 1M-triangle database" >&2
"$build/bench/ostrel_bench_memory" "$work/mesh_1m.g" cube_sphere | tee "$work/memory.txt" >&2

# Instructions per ray on the 1M mesh, counted by callgrind over the frames alone: ours one
# ShootRay per ray, a row at a time and in tiles of 4 x 4 and 8 x 8 (ShootParallelRays),
# Embree's rtcIntersect1 and its packets; and ours on the 50 x 50 CSG grid. Skipped where valgrind is missing (OSTREL_BENCH_CALLGRIND=0 skips it too).
if [ "${OSTREL_BENCH_CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
    echo "== instruction counts (callgrind, 1M mesh and CSG grid; a few minutes)" >&2
    count() { # NAME COMMAND...: the inclusive instructions of each frame function
        local name="$1"
        shift
        valgrind --tool=callgrind --callgrind-out-file="$work/cg_$name.out" \
            --toggle-collect='*shootFrame*' "$@" >/dev/null 2>&1
        callgrind_annotate --inclusive=yes "$work/cg_$name.out" 2>/dev/null |
            grep -E 'shootFrame' | sed "s/^/$name /" >>"$work/callgrind.txt"
    }
    : >"$work/callgrind.txt"
    count ours_single "$build/bench/ostrel_bench_memory" "$work/mesh_1m.g" cube_sphere
    count ours_parallel "$build/bench/ostrel_bench_memory" "$work/mesh_1m.g" cube_sphere parallel
    count ours_tiles4 "$build/bench/ostrel_bench_memory" "$work/mesh_1m.g" cube_sphere tiles4
    count ours_tiles8 "$build/bench/ostrel_bench_memory" "$work/mesh_1m.g" cube_sphere tiles8
    count embree "$work/embree_bench" 1 once
    # One frame of the 50 x 50 CSG grid (one iteration: the first outlasts the minimum time).
    count ours_csg50 "$build/bench/ostrel_ray_bench" --benchmark_filter='^frame/csg_50$' \
        --benchmark_min_time=0.001
    cat "$work/callgrind.txt" >&2
fi

echo
python3 "$here/summarize_peers.py" "$work" || status=$?
if [ "${exact_failed:-0}" = 1 ]; then
    echo "the mesh kernels differ from the exact reference on the 1M mesh (see above)" >&2
    exit 1
fi
exit "${status:-0}"
