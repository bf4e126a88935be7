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
