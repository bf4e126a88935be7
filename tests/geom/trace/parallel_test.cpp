// ShootParallelRays against ShootRay, ray by ray and bit by bit, for grids handed over in tiles
// and scattered rays: for meshes in the world's frame and under a matrix (the lean path) and for
// selections of any other form, with or without NearestOnly, callbacks that stop a ray early,
// origins that are not finite and directions that report nothing.
#include "mesh_test_shapes.h"
#include "selection.h"
#include "trace_scene_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace OSTREL::detail {
namespace {

using namespace testing;

// One Recorder per ray, each stopping after `limit` hits.
class ParallelRecorder : public ConstDatabase::ParallelHitCallback {
public:
    ParallelRecorder(std::size_t count, std::size_t limit) : rays(count, Recorder(limit)) {}
    bool operator()(std::size_t index, const ConstDatabase::Hit& hit) override {
        return rays.at(index)(hit);
    }
    std::vector<Recorder> rays;
};

// The one-mesh selections (the lean path) and a selection of another form.
std::vector<SceneCase> cases() {
    std::vector<SceneCase> out = oneMeshCases();
    {
        SceneBuilder b;
        std::uint32_t m = b.mesh("sphere", cubeSphereMesh(8, 0.1));
        std::uint32_t s = b.sphere("ball", {0.8, 0, 0}, 0.6);
        std::uint32_t g = b.group(
            "both", {SceneBuilder::part(CsgOp::Union, m), SceneBuilder::part(CsgOp::Subtract, s)});
        out.push_back({"mesh less a sphere", std::move(b.scene), std::move(b.meshes), g});
    }
    return out;
}

TEST(TraceParallel, EachRayGivesWhatShootRayGives) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-2, 2);
    const Vec3 directions[] = {{0, 0, 1},        {0.3, -0.2, 1}, {-0.0, -0.0, -2},
                               {1e-3, 1, -2e-9}, {0, 0, 0},      {NAN, 0, 1}};
    for (SceneCase& c : cases()) {
        Selection sel(c.scene, c.meshes, {c.root});
        std::size_t hits = 0;
        for (const Vec3& d : directions) {
            std::vector<Vector3D> origins;
            // A 12 x 12 grid over the shapes handed over in tiles of 4 x 4, as a renderer hands
            // its grid over (neighbouring rays walk together), then scattered origins.
            for (int tile = 0; tile < 9; ++tile)
                for (int k = 0; k < 16; ++k) {
                    const int col = tile % 3 * 4 + k % 4, row = tile / 3 * 4 + k / 4;
                    const Vec3 o = Vec3{-1.1 + 0.2 * col, -1.1 + 0.2 * row, 0.05} - 3.0 * d;
                    origins.push_back(Vector3D(o.x, o.y, o.z));
                }
            for (int i = 0; i < 150; ++i) {
                Vec3 o = Vec3{u(rng), u(rng), u(rng)} - 3.0 * d;
                if (i % 50 == 7)
                    o.y = i % 100 == 7 ? INFINITY : NAN;
                origins.push_back(Vector3D(o.x, o.y, o.z));
            }
            for (int flags : {ConstDatabase::NearestOnly, 0}) {
                for (std::size_t limit : {std::size_t(1), ~std::size_t(0)}) {
                    ParallelRecorder parallel(origins.size(), limit);
                    sel.shootParallel(origins.data(), origins.size(), Vector3D(d.x, d.y, d.z),
                                      parallel, flags);
                    for (std::size_t i = 0; i < origins.size(); ++i) {
                        Recorder single(limit);
                        sel.shoot(Ray3D{origins[i], Vector3D(d.x, d.y, d.z)}, single, flags);
                        const auto& got = parallel.rays[i].hits;
                        const std::string where = std::string(c.name) + ", ray " +
                                                  std::to_string(i) + ", flags " +
                                                  std::to_string(flags);
                        ASSERT_EQ(got.size(), single.hits.size()) << where;
                        for (std::size_t h = 0; h < got.size(); ++h)
                            EXPECT_TRUE(sameHit(got[h], single.hits[h])) << where << ", hit " << h;
                        hits += got.size();
                    }
                }
            }
        }
        EXPECT_GT(hits, 300u) << c.name; // the rays must mostly hit for the test to mean much
    }
}

} // namespace
} // namespace OSTREL::detail
