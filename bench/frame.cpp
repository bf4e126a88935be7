// The renderer's frame loop without its shading.
#include "frame.h"

#include <algorithm>
#include <vector>

namespace ostrel_bench {

namespace {

// Reads what the renderer's recorder reads of a hit (colour and entry normal), and the entry
// distance for the comparison with the peers.
class NearestRecorder : public OSTREL::ConstDatabase::HitCallback {
public:
    bool operator()(const OSTREL::ConstDatabase::Hit& hit) override {
        // Counted before the early return, so intervals covers every call for the ray while the
        // other figures stay those of the first one.
        ++intervals;
        if (found)
            return true;
        found = true;
        // Without a colour, red keeps its 0 and the hit adds only its normal to the checksum.
        if (hit.ColorAvailable())
            red = hit.RedValue() + hit.GreenValue() + hit.BlueValue();
        distance = hit.DistanceIn();
        normalZ = hit.EntryNormal().z;
        return true;
    }

    bool found = false;
    std::size_t intervals = 0;
    double red = 0;
    double distance = 0;
    double normalZ = 0;
};

// The same for a row of rays.
class RowRecorder : public OSTREL::ConstDatabase::ParallelHitCallback {
public:
    bool operator()(std::size_t index, const OSTREL::ConstDatabase::Hit& hit) override {
        return row[index](hit);
    }
    // Indexed by a ray's place in the origins array, so a batch may hold at most raysPerSide rays.
    NearestRecorder row[raysPerSide];
};

} // namespace

FrameResult shootFrame(const OSTREL::ConstDatabase& db, const RayGrid& grid, int flags) {
    FrameResult result;
    OSTREL::Ray3D ray;
    ray.direction = OSTREL::Vector3D(0, 0, 1);
    for (int row = 0; row < grid.perSide; ++row) {
        for (int column = 0; column < grid.perSide; ++column) {
            ray.origin = OSTREL::Vector3D(grid.originX(column), grid.originY(row), grid.z);
            // Made anew for each ray, since found must start false and intervals at 0.
            NearestRecorder recorder;
            db.ShootRay(ray, recorder, flags);
            result.intervals += recorder.intervals;
            if (recorder.found) {
                ++result.hits;
                result.sumDistance += recorder.distance;
                result.checksum += recorder.normalZ + recorder.red;
            }
        }
    }
    return result;
}

// Shoots each row as one batch, then sums its recorders in column order, as shootFrame does. Both
// loops run to raysPerSide, the size of origins and of RowRecorder's array. FrameResult::intervals
// stays 0 here.
FrameResult shootFrameParallel(const OSTREL::ConstDatabase& db, const RayGrid& grid) {
    FrameResult result;
    const OSTREL::Vector3D direction(0, 0, 1);
    OSTREL::Vector3D origins[raysPerSide];
    for (int row = 0; row < raysPerSide; ++row) {
        for (int column = 0; column < raysPerSide; ++column)
            origins[column] = OSTREL::Vector3D(grid.originX(column), grid.originY(row), grid.z);
        RowRecorder recorder;
        db.ShootParallelRays(origins, raysPerSide, direction, recorder,
                             OSTREL::ConstDatabase::NearestOnly);
        for (const NearestRecorder& r : recorder.row) {
            if (r.found) {
                ++result.hits;
                result.sumDistance += r.distance;
                result.checksum += r.normalZ + r.red;
            }
        }
    }
    return result;
}

// One recorder and one origins vector serve all bands. The side must be at least 1, because the
// band and tile loops advance by it. Hits are summed in tile order, so the floating-point totals
// can differ from shootFrame's in their last bits.
FrameResult shootFrameTiles(const OSTREL::ConstDatabase& db, const RayGrid& grid, int side) {
    FrameResult result;
    const OSTREL::Vector3D direction(0, 0, 1);
    std::vector<OSTREL::Vector3D> origins;
    class BandRecorder : public OSTREL::ConstDatabase::ParallelHitCallback {
    public:
        bool operator()(std::size_t index, const OSTREL::ConstDatabase::Hit& hit) override {
            return rays[index](hit);
        }
        std::vector<NearestRecorder> rays;
    } recorder;
    for (int row0 = 0; row0 < grid.perSide; row0 += side) {
        // The last band may be shorter: 200 rays a side with side 64 give bands of 64, 64, 64 and
        // 8 rows.
        const int rows = std::min(side, grid.perSide - row0);
        origins.clear();
        // With 4 rays a side and side 2, the first band's (row, column) order is 00 01 10 11, then
        // 02 03 12 13.
        for (int column0 = 0; column0 < grid.perSide; column0 += side)
            for (int row = row0; row < row0 + rows; ++row)
                for (int column = column0; column < std::min(grid.perSide, column0 + side);
                     ++column)
                    origins.emplace_back(grid.originX(column), grid.originY(row), grid.z);
        // Has to come between filling origins and the shot: it gives each ray a slot at its own
        // index and clears the previous band's found flags.
        recorder.rays.assign(origins.size(), NearestRecorder());
        db.ShootParallelRays(origins.data(), origins.size(), direction, recorder,
                             OSTREL::ConstDatabase::NearestOnly);
        for (const NearestRecorder& r : recorder.rays) {
            if (r.found) {
                ++result.hits;
                result.sumDistance += r.distance;
                result.checksum += r.normalZ + r.red;
            }
        }
    }
    return result;
}

} // namespace ostrel_bench
