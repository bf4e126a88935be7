// Rays of extreme magnitude at a mesh: distances can overflow to infinity or NaN, and the queries
// must still end (the crossing clusters stop growing), report no NaN and keep their intervals
// ordered.
#include "mesh_test_shapes.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace OSTREL::detail {
namespace {

using testing::PreparedMesh;

TEST(MeshExtremeRays, QueriesEndWithOrderedFiniteOrInfiniteDistances) {
    const double big[] = {1e154, 1e300, 1e308, DBL_MAX, -DBL_MAX};
    const double small[] = {1e-300, 5e-324, DBL_MIN};
    PreparedMesh meshes[] = {testing::octahedronMesh(), testing::cubeSphereMesh(3, 0.1),
                             testing::makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2})};
    for (const PreparedMesh& mesh : meshes) {
        auto check = [&](Vec3 o, Vec3 d) {
            for (int nearest = 0; nearest < 2; ++nearest) {
                IntervalList out;
                if (nearest)
                    mesh.accel->nearest(o, d, -INFINITY, INFINITY, out);
                else
                    mesh.accel->intervals(o, d, -INFINITY, INFINITY, out);
                for (const Interval& i : out) {
                    ASSERT_FALSE(std::isnan(i.tIn) || std::isnan(i.tOut));
                    ASSERT_LE(i.tIn, i.tOut);
                }
            }
        };
        for (double b : big) {
            check({b, 0.25, 0.25}, {-1, 0, 0});
            check({-b, 0.1, 0.2}, {1, 0, 0});
            check({0.1, 0.2, 0.3}, {b, b, -b});
            check({b, b, b}, {-1, -1, -1});
            check({b, 0.25, 0.25}, {-b, 0, 0});
            check({0.25, b, 0.25}, {0, -b, 1e-3});
            for (double s : small) {
                check({0.1, 0.2, 0.3}, {s, 0, s});
                check({b, 0.2, 0.3}, {-s, 0, 0});
            }
        }
    }
}

struct FirstHit : ConstDatabase::HitCallback {
    bool hit = false;
    double tIn = 0.0, tOut = 0.0;
    bool operator()(const ConstDatabase::Hit& h) override {
        if (!hit) {
            hit = true;
            tIn = h.DistanceIn();
            tOut = h.DistanceOut();
        }
        return true;
    }
};

// A ray almost along the gem's axis, through its apexes, with a denormal x component: the
// nearest hit is the full shot's first interval, not an entry the whole line pairs away with an
// exit at infinity.
TEST(MeshExtremeRays, NearestHitAgreesWithTheFullShotThroughAnApex) {
    ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(OSTREL_EXAMPLE_DIR "/showcase.g")) << db.LastError();
    db.Select("gem");
    const Ray3D ray{{2.0835183062893707e-317, 0, 0},
                    {6.2147608509582055e-317, 0, 3.0828732997179031e-4}};
    FirstHit full, nearest;
    db.ShootRay(ray, full, 0);
    db.ShootRay(ray, nearest, ConstDatabase::NearestOnly);
    ASSERT_EQ(full.hit, nearest.hit);
    if (full.hit) {
        EXPECT_EQ(full.tIn, nearest.tIn);
        EXPECT_EQ(full.tOut, nearest.tOut);
    }
}

} // namespace
} // namespace OSTREL::detail
