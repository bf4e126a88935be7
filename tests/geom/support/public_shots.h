// Rays shot through the public handle alone, every interval recorded: for the tests of the
// library as a program sees it.
#pragma once

#include <ostrel/database.h>

#include <cstddef>
#include <vector>

namespace ostrel_test {

struct ShotInterval {
    double tIn, tOut;
    OSTREL::Vector3D nIn, nOut;
};

// The intervals of one shot. The callback answers false after `limit` intervals, so that a
// runaway shot stops there instead of filling memory.
inline std::vector<ShotInterval> shootAll(const OSTREL::ConstDatabase& db, OSTREL::Vector3D origin,
                                          OSTREL::Vector3D direction, int flags = 0,
                                          std::size_t limit = 1000) {
    class Recorder : public OSTREL::ConstDatabase::HitCallback {
    public:
        explicit Recorder(std::size_t limit) : limit_(limit) {}
        bool operator()(const OSTREL::ConstDatabase::Hit& hit) override {
            hits.push_back(
                {hit.DistanceIn(), hit.DistanceOut(), hit.EntryNormal(), hit.ExitNormal()});
            return hits.size() < limit_;
        }
        std::vector<ShotInterval> hits;

    private:
        std::size_t limit_;
    };
    Recorder r(limit);
    db.ShootRay(OSTREL::Ray3D{origin, direction}, r, flags);
    return r.hits;
}

} // namespace ostrel_test
