// The renderer's frame loop without its shading.
#include "frame.h"

namespace ostrel_bench {

namespace {

// Reads what the renderer's recorder reads of a hit (colour and entry normal), and the entry
// distance for the comparison with the peers.
class NearestRecorder : public OSTREL::ConstDatabase::HitCallback {
public:
    bool operator()(const OSTREL::ConstDatabase::Hit& hit) override {
        ++intervals;
        if (found)
            return true;
        found = true;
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

} // namespace

FrameResult shootFrame(const OSTREL::ConstDatabase& db, const RayGrid& grid, int flags) {
    FrameResult result;
    OSTREL::Ray3D ray;
    ray.direction = OSTREL::Vector3D(0, 0, 1);
    for (int row = 0; row < grid.perSide; ++row) {
        for (int column = 0; column < grid.perSide; ++column) {
            ray.origin = OSTREL::Vector3D(grid.originX(column), grid.originY(row), grid.z);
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

} // namespace ostrel_bench
