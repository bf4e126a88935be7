// One frame of the renderer's workload through the library: a ShootRay with NearestOnly per
// pixel ray, the hit's colour and entry normal read as the renderer reads them.
#pragma once

#include "workloads.h"

#include <ostrel/database.h>

#include <cstddef>

namespace ostrel_bench {

struct FrameResult {
    std::size_t hits = 0;
    double sumDistance = 0; // over the hits, to compare with the peers' hit distances
    double checksum = 0;    // of the colours and normals read, keeps those reads alive
    std::size_t intervals = 0;

    double meanDistance() const { return hits ? sumDistance / double(hits) : 0.0; }
};

// flags: ShootRay's; without NearestOnly every interval is reported, and the figures are those
// of each ray's first one.
FrameResult shootFrame(const OSTREL::ConstDatabase& db, const RayGrid& grid,
                       int flags = OSTREL::ConstDatabase::NearestOnly);
// The same frame shot a row at a time through ShootParallelRays.
FrameResult shootFrameParallel(const OSTREL::ConstDatabase& db, const RayGrid& grid);
// The same frame through ShootParallelRays a band of `side` rows at a time, its rays handed over
// in tiles of side x side (each row-major), as the renderer hands its grid over.
FrameResult shootFrameTiles(const OSTREL::ConstDatabase& db, const RayGrid& grid, int side);

} // namespace ostrel_bench
