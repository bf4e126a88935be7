// Measures what one database costs in memory: loads FILE, selects OBJECT, shoots one frame, and
// prints the resident size before, after, and the process's peak, per triangle of the object;
// and the frame's hits.
// Run it in a process of its own so that nothing else has raised the peak.
#include "frame.h"
#include "workloads.h"

#include <ostrel/database.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[3] : "";
    const bool parallel = mode == "parallel";
    const int tileSide = mode == "tiles4" ? 4 : mode == "tiles8" ? 8 : 0;
    if (argc != 3 && !parallel && tileSide == 0) {
        std::cerr << "usage: " << argv[0] << " FILE OBJECT [parallel|tiles4|tiles8]\n";
        return 2;
    }
    const long before = residentKiB();
    OSTREL::ConstDatabase db;
    if (!db.LoadFile(argv[1])) {
        std::cerr << argv[0] << ": " << db.LastError() << "\n";
        return 1;
    }
    db.Select(argv[2]);
    OSTREL::ConstDatabase::ObjectInfo info;
    if (!db.DescribeObject(argv[2], info) || info.triangleCount == 0) {
        std::cerr << argv[0] << ": '" << argv[1] << "' has no mesh object '" << argv[2] << "'\n";
        return 1;
    }
    // A frame makes sure nothing prepared lazily is left out of the figure: the benchmark's
    // rays (meshRayGrid over the mesh's bounds), one ShootRay each or, with `parallel`, a row at
    // a time through ShootParallelRays, or with `tiles4`/`tiles8` in tiles of 4 x 4 or 8 x 8
    // through it. Under callgrind (--toggle-collect='*shootFrame*') the
    // instructions of the frame alone are counted.
    ostrel_bench::RayGrid grid;
    const OSTREL::Vector3D lo = db.BoundingBoxMinima(), hi = db.BoundingBoxMaxima();
    grid.side = std::max(hi.x - lo.x, hi.y - lo.y);
    grid.x0 = 0.5 * (lo.x + hi.x) - 0.5 * grid.side;
    grid.y0 = 0.5 * (lo.y + hi.y) - 0.5 * grid.side;
    grid.z = lo.z - 1;
    const ostrel_bench::FrameResult frame = tileSide != 0
                                                ? ostrel_bench::shootFrameTiles(db, grid, tileSide)
                                            : parallel ? ostrel_bench::shootFrameParallel(db, grid)
                                                       : ostrel_bench::shootFrame(db, grid);
    // The kernel updates the peak lazily: it may trail the resident size just read.
    const long after = residentKiB(), peak = std::max(peakKiB(), after);
    const double triangles = double(info.triangleCount);
    std::printf("triangles=%zu hits=%zu rss_before_kib=%ld rss_after_kib=%ld peak_kib=%ld "
                "resident_bytes_per_triangle=%.1f peak_bytes_per_triangle=%.1f\n",
                info.triangleCount, frame.hits, before, after, peak,
                (after - before) * 1024.0 / triangles, (peak - before) * 1024.0 / triangles);
    return 0;
}
