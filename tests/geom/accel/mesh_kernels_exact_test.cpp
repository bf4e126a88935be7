// The mesh queries' fast paths against the exact reference, ray by ray and bit by bit: on every
// ray of a 500 x 500 frame through the 10k- and 100k-triangle cube-spheres (and of oblique grids
// and rays from inside), the nearest interval of nearest() and of nearestEntry() with
// exitAfter() must be the first one of the whole line's intervals() (crossing parity over every
// crossing), with the same distances to the bit and the same normals, on the copy of the hot
// code the processor gets (AVX2 where it has it) and on the x86-64 baseline alike.
#include "affine.h"
#include "mesh_kernels_exact.h"
#include "triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace OSTREL::detail {
namespace {

using namespace testing;

class MeshKernelsExact : public ::testing::TestWithParam<int> {};

TEST_P(MeshKernelsExact, FastPathsGiveTheReferenceHitBitForBit) {
    const Mesh mesh = turnedCubeSphere(GetParam());
    const auto best = MeshAccel::build(mesh, MeshAccel::Kernels::Best);
    const auto baseline = MeshAccel::build(mesh, MeshAccel::Kernels::Baseline);
    ASSERT_FALSE(baseline->usesAvx2());
    if (!best->usesAvx2())
        std::printf("no AVX2 here: both kernels are the baseline\n");
    const std::vector<Ray> rays = raysThrough(mesh);
    for (const MeshAccel* fast : {best.get(), baseline.get()}) {
        const Comparison c = compareWithReference(*baseline, *fast, rays, 1e-9);
        for (const std::string& why : c.first)
            ADD_FAILURE() << why;
        EXPECT_EQ(c.mismatches, 0u);
        // Most of the frame sees the sphere: a run without hits tested nothing.
        EXPECT_GT(c.hits, rays.size() / 2);
    }
}

// 12 n^2 triangles: 10,092 and 99,372.
INSTANTIATE_TEST_SUITE_P(CubeSpheres, MeshKernelsExact, ::testing::Values(29, 91),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "triangles_" + std::to_string(12 * info.param * info.param);
                         });

// Grids of parallel rays through a mesh, each with the width of its rows and each ray's start.
struct Grid {
    std::string name;
    std::vector<Ray> rays;
    std::size_t width;
    std::vector<double> tMins;
};

std::vector<Grid> gridsThrough(const Mesh& mesh) {
    const std::vector<Ray> all = raysThrough(mesh);
    std::vector<Grid> grids;
    // The frame along +z from below the mesh, and the three oblique grids from outside.
    grids.push_back({"frame", {all.begin(), all.begin() + 250000}, 500, {}});
    for (int g = 0; g < 3; ++g) {
        const auto from = all.begin() + 250000 + 10000 * g;
        grids.push_back({"oblique " + std::to_string(g), {from, from + 10000}, 100, {}});
    }
    for (Grid& g : grids)
        g.tMins.assign(g.rays.size(), 1e-9);
    // Every 5th row and column of the frame over the whole line, and with starts that change
    // from ray to ray within a tile: before the mesh, inside it (half-way through its depth),
    // beyond it, not a number; some origins not finite.
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi = -lo;
    for (const Vec3& p : mesh.vertices)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    Grid whole{"whole line", {}, 100, {}}, mixed{"mixed starts", {}, 100, {}};
    for (int row = 0; row < 500; row += 5)
        for (int col = 0; col < 500; col += 5) {
            const Ray& r = all[500 * std::size_t(row) + col];
            whole.rays.push_back(r);
            whole.tMins.push_back(-INFINITY);
            const double starts[] = {
                1e-9, 1.0 + 0.5 * (hi.z - lo.z), 0.0, 5.0 + hi.z - lo.z, NAN, -INFINITY, 1.0};
            const std::size_t pick = std::size_t(row / 5 * 3 + col / 5) % 7;
            mixed.rays.push_back(r);
            mixed.tMins.push_back(starts[pick]);
            if ((row / 5 + col / 5) % 23 == 0)
                mixed.rays.back().origin.x = (row / 5) % 2 ? INFINITY : NAN;
        }
    grids.push_back(whole);
    grids.push_back(mixed);
    // From the plane through the centre, along a slanted direction: rays from inside the mesh
    // beside rays from outside, in one tile.
    Grid centre{"from the centre plane", {}, 100, {}};
    const Vec3 c = 0.5 * (lo + hi);
    const double side = hi.x - lo.x;
    for (int row = 0; row < 100; ++row)
        for (int col = 0; col < 100; ++col) {
            centre.rays.push_back(
                {{c.x + side * (col - 50) / 70.0, c.y + side * (row - 50) / 70.0, c.z},
                 {0.1, 0.2, 1}});
            centre.tMins.push_back(0.0);
        }
    grids.push_back(centre);
    // Every 20th row and column of the first oblique grid from far back along its direction, the
    // distance changing from ray to ray within a tile: near, beyond the float box test's range
    // (1e30), and beyond the range where the tolerance's bound holds (about 1e90). So far back,
    // the double box test's widening takes in every box: each such ray walks the whole tree.
    Grid far{"far origins", {}, 5, {}};
    const double back[] = {0.0, 1e6, 1e31, 1e90};
    for (std::size_t row = 0; row < 100; row += 20)
        for (std::size_t col = 0; col < 100; col += 20) {
            Ray r = all[250000 + 100 * row + col];
            r.origin = r.origin - back[(row / 20 + col / 20) % 4] * r.dir;
            far.rays.push_back(r);
            far.tMins.push_back(1e-9);
        }
    grids.push_back(far);
    return grids;
}

// The cube-sphere with its top cut away: a bowl, open.
Mesh bowl(int n) {
    const Mesh m = turnedCubeSphere(n);
    std::vector<std::uint32_t> kept;
    for (std::size_t t = 0; t < m.triangleCount(); ++t) {
        double z = 0.0;
        for (int v = 0; v < 3; ++v)
            z += m.vertices[m.indices[3 * t + v]].z;
        if (z / 3 < 0.4)
            for (int v = 0; v < 3; ++v)
                kept.push_back(m.indices[3 * t + v]);
    }
    return makeMesh(m.vertices, kept);
}

// A fan of n triangles on one edge, spread over 90 degrees: open, a ray through it crosses many
// triangles, and every leaf's box holds the shared edge, so the beam meets most leaves.
Mesh fan(int n) {
    std::vector<Vec3> vertices{{0, 0, 0}, {1, 0, 0}};
    std::vector<std::uint32_t> indices;
    for (int i = 0; i < n; ++i) {
        const double a = 1.5707963267948966 * i / (n - 1);
        vertices.push_back({0.5, std::cos(a), std::sin(a)});
        indices.insert(indices.end(), {0, 1, std::uint32_t(2 + i)});
    }
    return makeMesh(vertices, indices);
}

// n triangles in one plane, each with its corners on the same circle and turned a little
// further about its centre: rays across the plane cross many of them at one t (clusters longer
// than a beam ray keeps on the stack), an odd number in some places and an even one in others.
Mesh pile(int n) {
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;
    for (int i = 0; i < n; ++i)
        for (int v = 0; v < 3; ++v) {
            const double a = 2.0943951023931953 * (v + double(i) / n);
            indices.push_back(std::uint32_t(vertices.size()));
            const double y = 0.5 + 0.5 * std::sin(a);
            vertices.push_back({0.5 + 0.5 * std::cos(a), y, 0.25 + 0.5 * y}); // a slanted plane
        }
    return makeMesh(vertices, indices);
}

Mesh closedCubeSphere(int n) {
    return turnedCubeSphere(n);
}

struct TileCase {
    const char* name;
    Mesh (*make)(int);
    int n;
};

class MeshTilesExact : public ::testing::TestWithParam<TileCase> {};

// Every ray of a tile gets what its own nearestEntry() gives, on both copies of the hot code,
// for tiles of 4 x 4 and 8 x 8 and runs of rays that cut tiles short.
TEST_P(MeshTilesExact, EachRayOfATileGivesItsNearestEntryBitForBit) {
    const Mesh mesh = GetParam().make(GetParam().n);
    ASSERT_GT(mesh.triangleCount(), 50u);
    const auto best = MeshAccel::build(mesh, MeshAccel::Kernels::Best);
    const auto baseline = MeshAccel::build(mesh, MeshAccel::Kernels::Baseline);
    const std::vector<Grid> grids = gridsThrough(mesh);
    struct Tiling {
        std::size_t side, chunk;
    };
    for (const MeshAccel* fast : {best.get(), baseline.get()})
        for (const Grid& g : grids)
            for (Tiling tiling : {Tiling{4, 64}, Tiling{8, 64}, Tiling{4, 13}}) {
                if (g.rays.size() > 20000 && tiling.chunk != 64)
                    continue; // the big frame once per tile side is enough
                const Comparison c = compareTilesWithEntries(*fast, g.rays, g.width, tiling.side,
                                                             tiling.chunk, g.tMins);
                for (const std::string& why : c.first)
                    ADD_FAILURE() << g.name << ", side " << tiling.side << ": " << why;
                EXPECT_EQ(c.mismatches, 0u) << g.name;
                EXPECT_GT(c.hits, c.rays / 20) << g.name << ": too few hits to test anything";
            }
}

INSTANTIATE_TEST_SUITE_P(Meshes, MeshTilesExact,
                         ::testing::Values(TileCase{"closed_10k", closedCubeSphere, 29},
                                           TileCase{"closed_100k", closedCubeSphere, 91},
                                           TileCase{"open_bowl_10k", bowl, 29},
                                           TileCase{"fan_64", fan, 64},
                                           TileCase{"pile_61", pile, 61}),
                         [](const ::testing::TestParamInfo<TileCase>& info) {
                             return std::string(info.param.name);
                         });

// A mesh large enough that its triangles' boxes and its leaves are prepared in parts, on several
// threads: every leaf must hold its own triangles, so that the nearest entry from outside is the
// nearest crossing of all the triangles tested one by one, to the bit, with its triangle's normal.
TEST(MeshPreparedInParts, NearestEntryIsTheNearestCrossingOfAllTriangles) {
    const Mesh mesh = turnedCubeSphere(145); // 252,300 triangles
    const auto accel = MeshAccel::build(mesh);
    const std::vector<Ray> all = raysThrough(mesh);
    const std::size_t fromOutside = all.size() - 100 * 100; // the last ones start at the centre
    int hits = 0;
    for (std::size_t r = 0; r < fromOutside; r += 4001) { // 70 rays of the frame and the grids
        const Ray& ray = all[r];
        const TriangleRay tr(ray.origin, ray.dir);
        double best = INFINITY;
        Vec3 normal;
        for (std::size_t t = 0; t < mesh.triangleCount(); ++t) {
            const Vec3 a = mesh.vertices[mesh.indices[3 * t]],
                       b = mesh.vertices[mesh.indices[3 * t + 1]],
                       c = mesh.vertices[mesh.indices[3 * t + 2]];
            TriangleHit hit;
            if (intersectTriangle(tr, a, b, c, 0.0, INFINITY, hit) && hit.t < best) {
                best = hit.t;
                normal = cross(b - a, c - a);
            }
        }
        IntervalList got;
        accel->nearest(ray.origin, ray.dir, 0.0, INFINITY, got);
        if (best == INFINITY) {
            EXPECT_EQ(got.size(), 0u) << "ray " << r;
            continue;
        }
        ++hits;
        ASSERT_EQ(got.size(), 1u) << "ray " << r;
        const double t = got[0].tIn;
        EXPECT_EQ(std::memcmp(&t, &best, sizeof t), 0)
            << "ray " << r << ": " << t << " vs " << best;
        const Vec3 n = got[0].nIn;
        EXPECT_TRUE((n.x == normal.x && n.y == normal.y && n.z == normal.z) ||
                    (n.x == -normal.x && n.y == -normal.y && n.z == -normal.z))
            << "ray " << r << ": not the crossed triangle's normal";
    }
    EXPECT_GT(hits, 30);
}

// Two closed boxes [-1000, 1000]^2 x [0, 1] and the same raised by `rise`: a ray along z
// through both crosses their bottoms `rise` apart, and their tops too.
PreparedMesh raisedBoxPair(double rise) {
    std::vector<Vec3> v;
    std::vector<std::uint32_t> idx;
    const std::uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (double z0 : {0.0, rise}) {
        const std::uint32_t first = std::uint32_t(v.size());
        for (int i = 0; i < 8; ++i)
            v.push_back(
                {(i & 1) ? 1000.0 : -1000.0, (i & 2) ? 1000.0 : -1000.0, (i & 4) ? z0 + 1.0 : z0});
        for (const auto& q : quads)
            for (int t : {0, 1, 2, 0, 2, 3})
                idx.push_back(first + q[t]);
    }
    return makeMesh(std::move(v), std::move(idx));
}

// A prepared direction's query may search with a bound of the cluster tolerance in place of its
// value (from (700, 700, -700) the tolerance is about 2.6e-7 and the bound about 3.5e-7), but
// crossings that lie between the two apart must still make clusters of their own.
struct RiseCase {
    double rise;
    double dirZ;
    bool hit;
    double tIn; // of the unit direction
};

class MeshPreparedDirection : public ::testing::TestWithParam<RiseCase> {};

TEST_P(MeshPreparedDirection, CrossingsNearTheToleranceClusterAsTheRayAloneHasThem) {
    const RiseCase& rc = GetParam();
    const PreparedMesh mesh = raisedBoxPair(rc.rise);
    ASSERT_TRUE(mesh.accel);
    for (auto kernels : {MeshAccel::Kernels::Best, MeshAccel::Kernels::Baseline}) {
        const auto accel = MeshAccel::build(mesh, kernels);
        const Vec3 dir{0, 0, rc.dirZ};
        MeshAccel::PreparedDirection prepared;
        accel->prepareDirection(dir, prepared);
        // Both origins together also walk as one beam of parallel rays.
        const Vec3 origins[2] = {{700, 700, -700}, {-700, 700, -700}};
        const double tMins[2] = {1e-9, 1e-9};
        bool inBeam[2], beamKnown[2];
        Interval beam[2];
        accel->nearestEntries(origins, tMins, 2, dir, INFINITY, inBeam, beam, beamKnown);
        for (int r = 0; r < 2; ++r) {
            const Vec3 origin = origins[r];
            Interval alone, along;
            bool aloneKnown = false, alongKnown = false;
            const bool a = accel->nearestEntry(origin, dir, 1e-9, INFINITY, alone, aloneKnown);
            const bool b =
                accel->nearestEntryAlong(prepared, origin, 1e-9, INFINITY, along, alongKnown);
            ASSERT_EQ(a, rc.hit) << "rise " << rc.rise;
            ASSERT_EQ(b, rc.hit) << "rise " << rc.rise << " along the prepared direction";
            ASSERT_EQ(inBeam[r], rc.hit) << "rise " << rc.rise << " in a beam";
            if (!rc.hit)
                continue;
            EXPECT_NEAR(alone.tIn * rc.dirZ, rc.tIn, 1e-9) << "rise " << rc.rise;
            EXPECT_TRUE(sameBits(along.tIn, alone.tIn) && sameBits(along.nIn, alone.nIn) &&
                        alongKnown == aloneKnown)
                << "rise " << rc.rise << ": " << along.tIn << " against " << alone.tIn;
            EXPECT_TRUE(sameBits(beam[r].tIn, alone.tIn) && sameBits(beam[r].nIn, alone.nIn) &&
                        beamKnown[r] == aloneKnown)
                << "rise " << rc.rise << ", in a beam: " << beam[r].tIn << " against " << alone.tIn;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rises, MeshPreparedDirection,
    ::testing::Values(RiseCase{1e-7, 1.0, false, 0.0}, // one cluster of two: a touch, no hit
                      RiseCase{3e-7, 1.0, true, 700.0}, RiseCase{3e-7, 3.0, true, 700.0},
                      RiseCase{1e-6, 1.0, true, 700.0}));

// A mesh in the world's frame skips the matrix products of its shots: what it uses instead must
// give their bits, the signs of zeros included, for the identity and for the identity with a
// translation of negative zeros (what inverting the identity gives).
TEST(AffineIdentity, ShortcutsGiveTheProductsBitForBit) {
    const double values[] = {-0.0, 0.0, -1.5, 2.0, 1e-310, -1e300};
    Affine maps[4];
    maps[1] = Affine::identity().inverse();
    maps[2].m[0][3] = -0.0;
    maps[3].m[1][3] = -0.0;
    maps[3].m[2][3] = -0.0;
    for (const Affine& a : maps) {
        ASSERT_TRUE(a.isIdentityUpToZeroSigns());
        for (double x : values)
            for (double y : values)
                for (double z : values) {
                    const Vec3 v{x, y, z};
                    EXPECT_TRUE(sameBits(a.applyPointToIdentity(v), a.applyPoint(v)))
                        << x << " " << y << " " << z;
                    EXPECT_TRUE(sameBits(Affine::identityAppliedToVector(v), a.applyVector(v)))
                        << x << " " << y << " " << z;
                    // A normal's map takes the transpose, which for the identity is the same.
                    EXPECT_TRUE(sameBits(Affine::identityAppliedToVector(v), a.applyTransposed(v)))
                        << x << " " << y << " " << z;
                }
    }
    // Any other map takes the products.
    Affine moved, turned;
    moved.m[1][3] = 1e-300;
    turned.m[0][1] = -0.0;
    EXPECT_FALSE(moved.isIdentityUpToZeroSigns());
    EXPECT_FALSE(turned.isIdentityUpToZeroSigns());
}

} // namespace
} // namespace OSTREL::detail
