// A nearest shot at a selection of one mesh, or at a union whose members a grid holds, keeps the
// work of its direction for the next shot along the same direction. Every ray must give, bit for
// bit, what it gives shot along its direction at a fresh selection: with directions changing from
// ray to ray (some a bit or the sign of a zero apart), from several threads at once, and from
// inside a callback.
#include "mesh_test_shapes.h"
#include "program.h"
#include "selection.h"
#include "trace_scene_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace OSTREL::detail {
namespace {

using namespace testing;

// Directions that share much of their work or none: one bit apart, zeros of either sign, lengths
// that the shot scales, and directions that report nothing.
const std::vector<Vec3>& directions() {
    static const std::vector<Vec3> d = {{0, 0, 1},
                                        {0, 0, std::nextafter(1.0, 2.0)},
                                        {-0.0, 0, 1},
                                        {0.3, -0.2, 1},
                                        {0.3, -0.2, -1},
                                        {1e-300, 2e-300, -3e-300},
                                        {1e300, -1e300, 2e300},
                                        {0, 0, 0},
                                        {NAN, 0, 1},
                                        {1, INFINITY, 0}};
    return d;
}

// Origins for the rays along d: around the shape, a few inside it, one not finite.
std::vector<Vec3> originsFor(Vec3 d, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-0.6, 0.6);
    const double big = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    const Vec3 back = std::isfinite(big) && big > 0 ? (3.0 / big) * d : Vec3{0, 0, 1};
    std::vector<Vec3> out;
    for (int i = 0; i < 40; ++i)
        out.push_back(i % 10 == 3 ? Vec3{0.1 * u(rng), 0.1 * u(rng), 0.1 * u(rng)}
                                  : Vec3{u(rng), u(rng), u(rng)} - back);
    out.push_back({NAN, 0, 0});
    return out;
}

// A union of 8 x 8 x 4 drilled balls filling the cube the origins are drawn around: a set whose
// nearest shot walks its members' grid.
SceneCase drilledBallGrid() {
    SceneBuilder b;
    std::vector<SceneBuilder::Part> parts;
    const double pitch = 0.125;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 4; ++k) {
                const std::string id =
                    std::to_string(i) + "_" + std::to_string(j) + "_" + std::to_string(k);
                const Vec3 c{-0.5 + (i + 0.5) * pitch, -0.5 + (j + 0.5) * pitch,
                             -0.25 + (k + 0.5) * pitch};
                const std::uint32_t ball = b.sphere("b" + id, c, 0.056);
                const std::uint32_t cut =
                    b.box("c" + id, c + Vec3{0.012, 0.012, -0.1}, c + Vec3{0.07, 0.07, 0.01});
                parts.push_back(SceneBuilder::part(
                    CsgOp::Union, b.group("d" + id, {SceneBuilder::part(CsgOp::Union, ball),
                                                     SceneBuilder::part(CsgOp::Subtract, cut)})));
            }
    const std::uint32_t root = b.group("grid", parts);
    return {"union of drilled balls on a grid", std::move(b.scene), std::move(b.meshes), root};
}

// The selections whose nearest shots keep their direction's work.
std::vector<SceneCase> reusingCases() {
    std::vector<SceneCase> out = oneMeshCases();
    out.push_back(drilledBallGrid());
    const SceneCase& grid = out.back();
    const Program p = compileProgram(grid.scene, grid.meshes, {grid.root});
    EXPECT_GE(p.rootSet, 0);
    EXPECT_TRUE(p.rootSet >= 0 && !p.sets[std::size_t(p.rootSet)].grid.empty())
        << "the drilled balls are not walked on a grid: the test would not reach that path";
    return out;
}

struct Ray {
    Vec3 origin, dir;
    std::vector<RecordedHit> expected;
};

// Every direction's rays, each shot in order along its direction at a fresh selection.
std::vector<std::vector<Ray>> reference(const SceneCase& c, std::mt19937_64& rng) {
    std::vector<std::vector<Ray>> out;
    for (const Vec3& d : directions()) {
        Selection fresh(c.scene, c.meshes, {c.root});
        std::vector<Ray> rays;
        for (const Vec3& o : originsFor(d, rng))
            rays.push_back({o, d, shoot(fresh, o, d, ConstDatabase::NearestOnly)});
        out.push_back(std::move(rays));
    }
    return out;
}

std::size_t hitCount(const std::vector<std::vector<Ray>>& rays) {
    std::size_t n = 0;
    for (const auto& along : rays)
        for (const Ray& r : along)
            n += r.expected.size();
    return n;
}

// The mesh m itself, or a group holding it scaled by `factor` along every axis.
std::uint32_t scaledBy(SceneBuilder& b, std::uint32_t m, double factor) {
    if (factor == 1.0)
        return m;
    return b.group("placed",
                   {SceneBuilder::part(CsgOp::Union, m, scale({factor, factor, factor}))});
}

TEST(DirectionReuse, RaysOfChangingDirectionsGiveWhatAFreshSelectionGives) {
    std::mt19937_64 rng(11);
    for (const SceneCase& c : reusingCases()) {
        const auto rays = reference(c, rng);
        ASSERT_GT(hitCount(rays), 150u) << c.name; // mostly hits, or the test means little
        Selection sel(c.scene, c.meshes, {c.root});
        // Round robin over the directions, then each direction twice in a row.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < rays[0].size(); ++i) {
                for (std::size_t k = 0; k < rays.size(); ++k) {
                    for (int repeat = 0; repeat <= pass; ++repeat) {
                        const Ray& r = rays[k][i];
                        const auto got = shoot(sel, r.origin, r.dir, ConstDatabase::NearestOnly);
                        const std::string where = std::string(c.name) + ", direction " +
                                                  std::to_string(k) + ", ray " + std::to_string(i);
                        ASSERT_EQ(got.size(), r.expected.size()) << where;
                        for (std::size_t h = 0; h < got.size(); ++h)
                            EXPECT_TRUE(sameHit(got[h], r.expected[h])) << where;
                    }
                }
            }
        }
    }
}

TEST(DirectionReuse, ThreadsShootingTheirOwnDirectionsAtOnceGiveWhatAFreshSelectionGives) {
    std::mt19937_64 rng(12);
    for (const SceneCase& c : reusingCases()) {
        const auto rays = reference(c, rng);
        Selection sel(c.scene, c.meshes, {c.root});
        constexpr int kThreads = 8;
        std::vector<std::size_t> wrong(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Each thread runs through every direction from its own start, many times, so
                // that threads meet in slots with directions of their own.
                for (int round = 0; round < 30; ++round) {
                    for (std::size_t j = 0; j < rays.size(); ++j) {
                        for (const Ray& r : rays[(j + std::size_t(t)) % rays.size()]) {
                            const auto got =
                                shoot(sel, r.origin, r.dir, ConstDatabase::NearestOnly);
                            bool same = got.size() == r.expected.size();
                            for (std::size_t h = 0; same && h < got.size(); ++h)
                                same = sameHit(got[h], r.expected[h]);
                            wrong[std::size_t(t)] += same ? 0 : 1;
                        }
                    }
                }
            });
        }
        for (std::thread& th : threads)
            th.join();
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(wrong[std::size_t(t)], 0u) << c.name << ", thread " << t;
    }
}

// Shoots a ray along another direction from inside the callback, then reads the outer hit
// (its exit is found when first asked for).
class NestingRecorder : public ConstDatabase::HitCallback {
public:
    NestingRecorder(const Selection& sel, Vec3 o, Vec3 d) : sel_(sel), o_(o), d_(d) {}
    bool operator()(const ConstDatabase::Hit& h) override {
        inner = shoot(sel_, o_, d_, ConstDatabase::NearestOnly);
        return outer(h);
    }
    Recorder outer;
    std::vector<RecordedHit> inner;

private:
    const Selection& sel_;
    Vec3 o_, d_;
};

TEST(DirectionReuse, AShotFromInsideACallbackChangesNothingOfTheOuterHit) {
    std::mt19937_64 rng(13);
    for (const SceneCase& c : reusingCases()) {
        const auto rays = reference(c, rng);
        Selection sel(c.scene, c.meshes, {c.root});
        std::size_t nested = 0;
        for (std::size_t k = 0; k < rays.size(); ++k) {
            const auto& innerRays = rays[(k + 3) % rays.size()];
            for (std::size_t i = 0; i < rays[k].size(); ++i) {
                const Ray& r = rays[k][i];
                const Ray& in = innerRays[i];
                NestingRecorder rec(sel, in.origin, in.dir);
                sel.shoot(Ray3D{Vector3D(r.origin.x, r.origin.y, r.origin.z),
                                Vector3D(r.dir.x, r.dir.y, r.dir.z)},
                          rec, ConstDatabase::NearestOnly);
                const std::string where = std::string(c.name) + ", direction " + std::to_string(k) +
                                          ", ray " + std::to_string(i);
                ASSERT_EQ(rec.outer.hits.size(), r.expected.size()) << where;
                if (r.expected.empty())
                    continue;
                EXPECT_TRUE(sameHit(rec.outer.hits[0], r.expected[0])) << where;
                ASSERT_EQ(rec.inner.size(), in.expected.size()) << where;
                for (std::size_t h = 0; h < in.expected.size(); ++h)
                    EXPECT_TRUE(sameHit(rec.inner[h], in.expected[h])) << where;
                nested += in.expected.size();
            }
        }
        EXPECT_GT(nested, 50u) << c.name;
    }
}

// The nearest shot's report works its normal out at once only where the mesh normal's square
// length in world terms is in range, and its exit when asked; a normal whose square under- or
// overflows takes the other way, which must give what the full shot gives for the same first
// interval: every field bit for bit, along directions the shot scales too. (A mesh too small for
// such normals would lie within the origin's tolerance or its crossings within one cluster: it is
// never hit.)
TEST(DirectionReuse, NearestShotsGiveTheFullShotsFirstIntervalAtNormalsAndLengthsOutOfRange) {
    struct Case {
        const char* name;
        double size;  // of the gem in the world
        double scale; // of the matrix that places it
    };
    for (const Case& c : {Case{"square overflows", 1e150, 1.0},
                          Case{"square underflows under a matrix", 1e150, 1e150},
                          Case{"square in range", 1.0, 1.0}}) {
        SceneBuilder b;
        std::uint32_t m = b.mesh("gem", octahedronMesh(c.size / c.scale));
        b.colour(m, 10, 20, 30);
        const std::uint32_t root = scaledBy(b, m, c.scale);
        const Selection sel(b.scene, b.meshes, {root});
        // Lengths the shot takes as they are, and lengths it scales by a power of two.
        for (const Vec3& d : {Vec3{0, 0, 1}, Vec3{0.3, -0.2, 1}, Vec3{-0.1, 0.05, -1},
                              Vec3{3e-101, -2e-101, 1e-100}, Vec3{0, 0, -1e200}}) {
            const double big = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
            for (const Vec3& across : {Vec3{0.1, 0.2, 0}, Vec3{-0.3, 0.1, 0}}) {
                const Vec3 o = c.size * across - (3.0 * c.size / big) * d;
                const auto all = shoot(sel, o, d);
                const auto nearest = shoot(sel, o, d, ConstDatabase::NearestOnly);
                ASSERT_FALSE(all.empty()) << c.name;
                ASSERT_EQ(nearest.size(), 1u) << c.name;
                EXPECT_TRUE(sameHit(nearest[0], all[0]))
                    << c.name << ": " << nearest[0].tIn << " / " << all[0].tIn << ", "
                    << nearest[0].tOut << " / " << all[0].tOut;
            }
        }
    }
}

// The nearest shot leaves the origin's finiteness to the mesh's query, which finds nothing from
// an origin that is not finite in the mesh's frame: one that is not finite in the world, or one
// that a matrix of vast scale takes beyond the doubles. Either way it gives what the full shot
// gives, and nothing from an origin that is not finite.
TEST(DirectionReuse, NearestShotsFromOriginsBeyondTheDoublesGiveWhatTheFullShotGives) {
    struct Case {
        const char* name;
        double scale; // of the matrix that places a unit gem (1: in the world's frame)
    };
    for (const Case& c : {Case{"in the world's frame", 1.0}, Case{"under a tiny matrix", 1e-9},
                          Case{"under a vast matrix", 1e20}}) {
        SceneBuilder b;
        std::uint32_t m = b.mesh("gem", octahedronMesh(1.0));
        const std::uint32_t root = scaledBy(b, m, c.scale);
        const Selection sel(b.scene, b.meshes, {root});
        const double huge = std::numeric_limits<double>::max();
        struct Shot {
            Vec3 origin, dir;
        };
        // Along the axis through the gem, from behind it: aimed at it, were the origin a number.
        for (const Shot& s :
             {Shot{{NAN, 0, 0}, {1, 0, 0}}, Shot{{-INFINITY, 0, 0}, {1, 0, 0}},
              Shot{{0, 0, -INFINITY}, {0, 0, 1}}, Shot{{0.01 * c.scale, NAN, -3}, {0, 0, 1}},
              Shot{{-huge, 0, 0}, {1, 0, 0}}, Shot{{0, 0, -1e300}, {0, 0, 1}},
              Shot{{0, 0, -3 * c.scale}, {0, 0, 1}}}) {
            const auto all = shoot(sel, s.origin, s.dir);
            const auto nearest = shoot(sel, s.origin, s.dir, ConstDatabase::NearestOnly);
            const std::string where =
                std::string(c.name) + ", from (" + std::to_string(s.origin.x) + ", " +
                std::to_string(s.origin.y) + ", " + std::to_string(s.origin.z) + ")";
            if (!isFinite(s.origin)) {
                EXPECT_TRUE(all.empty()) << where;
            }
            ASSERT_EQ(nearest.size(), std::min<std::size_t>(all.size(), 1)) << where;
            if (!all.empty()) {
                EXPECT_TRUE(sameHit(nearest[0], all[0])) << where;
            }
        }
        // The last origin lies 3 sizes back: a hit there shows the gem is where the rays aim.
        EXPECT_EQ(shoot(sel, {0, 0, -3 * c.scale}, {0, 0, 1}).size(), 1u) << c.name;
    }
}

// A fresh selection's slots stand for the direction (+0, +0, +0): a first nearest shot along it
// reports nothing, as the full shot does, and the next along a real direction gives the full
// shot's first interval (every field bit for bit), whatever the origin.
TEST(DirectionReuse, AFreshSelectionsFirstShotAlongNoDirectionReportsNothing) {
    std::mt19937_64 rng(17);
    for (const SceneCase& c : reusingCases()) {
        std::size_t hits = 0;
        for (const Vec3& o : originsFor({0, 0, 1}, rng)) {
            Selection sel(c.scene, c.meshes, {c.root});
            EXPECT_TRUE(shoot(sel, o, {0, 0, 0}, ConstDatabase::NearestOnly).empty()) << c.name;
            EXPECT_TRUE(shoot(sel, o, {0, 0, 0}).empty()) << c.name;
            const auto nearest = shoot(sel, o, {0, 0, 1}, ConstDatabase::NearestOnly);
            const auto full = shoot(sel, o, {0, 0, 1});
            ASSERT_EQ(nearest.size(), full.empty() ? 0u : 1u) << c.name;
            if (!full.empty()) {
                EXPECT_TRUE(sameHit(nearest[0], full[0])) << c.name;
            }
            hits += nearest.size();
        }
        EXPECT_GT(hits, 10u) << c.name;
    }
}
} // namespace
} // namespace OSTREL::detail
