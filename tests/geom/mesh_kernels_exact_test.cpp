// The mesh queries' fast paths against the exact reference, ray by ray and bit by bit: on every
// ray of a 500 x 500 frame through the 10k- and 100k-triangle cube-spheres (and of oblique grids
// and rays from inside), the nearest interval of nearest() and of nearestEntry() with
// exitAfter() must be the first one of the whole line's intervals() (crossing parity over every
// crossing), with the same distances to the bit and the same normals, on the copy of the hot
// code the processor gets (AVX2 where it has it) and on the x86-64 baseline alike.
#include "affine.h"
#include "mesh_test_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace OSTREL::detail {
namespace {

using testing::cubeSphereMesh;
using testing::sameBits;

// The cube-sphere turned 17 degrees about (1, 2, 3), as the benchmark shows it: no face lies
// along an axis of the rays.
Mesh turnedCubeSphere(int n) {
    Mesh m = cubeSphereMesh(n, 0.1);
    const Vec3 k = normalized(Vec3{1, 2, 3});
    const double c = std::cos(17 * 3.141592653589793 / 180),
                 s = std::sin(17 * 3.141592653589793 / 180);
    for (Vec3& p : m.vertices)
        p = c * p + s * cross(k, p) + (1 - c) * dot(k, p) * k;
    return testing::makeMesh(m.vertices, m.indices);
}

struct Ray {
    Vec3 origin, dir;
};

// The benchmark's frame along +z over the mesh's bounds, oblique parallel grids from outside, and
// rays from the centre in every direction.
std::vector<Ray> raysThrough(const Mesh& m) {
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi = -lo;
    for (const Vec3& p : m.vertices)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    const Vec3 c = 0.5 * (lo + hi);
    const double side = std::max(hi.x - lo.x, hi.y - lo.y);
    std::vector<Ray> rays;
    for (int row = 0; row < 500; ++row)
        for (int col = 0; col < 500; ++col)
            rays.push_back({{c.x - side / 2 + (col + 0.5) * side / 500,
                             c.y + side / 2 - (row + 0.5) * side / 500, lo.z - 1},
                            {0, 0, 1}});
    for (Vec3 d : {Vec3{0.3, -0.2, 1}, Vec3{-1, 0.7, 0.1}, Vec3{1e-3, 1, -2e-9}})
        for (int i = 0; i < 100; ++i)
            for (int j = 0; j < 100; ++j) {
                const double u = (i + 0.5) / 100 - 0.5, v = (j + 0.5) / 100 - 0.5;
                rays.push_back({{c.x + 1.5 * side * (u - d.x), c.y + 1.5 * side * (v - d.y),
                                 c.z - 1.5 * side * d.z + side * u * v},
                                d});
            }
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            const double a = 6.283185307179586 * i / 100, b = 3.141592653589793 * (j + 0.5) / 100;
            rays.push_back(
                {c, {std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)}});
        }
    return rays;
}

// The reference: the first of the whole line's intervals that ends at or after tMin.
bool referenceNearest(const MeshAccel& accel, const Ray& r, double tMin, Interval& out) {
    IntervalList all;
    accel.intervals(r.origin, r.dir, -INFINITY, INFINITY, all);
    for (const Interval& iv : all)
        if (iv.tOut >= tMin) {
            out = iv;
            return true;
        }
    return false;
}

std::string describe(const Ray& r, const char* path) {
    char text[200];
    std::snprintf(text, sizeof text, "%s, ray %a %a %a along %a %a %a", path, r.origin.x,
                  r.origin.y, r.origin.z, r.dir.x, r.dir.y, r.dir.z);
    return text;
}

class MeshKernelsExact : public ::testing::TestWithParam<int> {};

TEST_P(MeshKernelsExact, FastPathsGiveTheReferenceHitBitForBit) {
    const Mesh mesh = turnedCubeSphere(GetParam());
    const auto best = MeshAccel::build(mesh, MeshAccel::Kernels::Best);
    const auto baseline = MeshAccel::build(mesh, MeshAccel::Kernels::Baseline);
    ASSERT_FALSE(baseline->usesAvx2());
    if (!best->usesAvx2())
        std::printf("no AVX2 here: both kernels are the baseline\n");
    const std::vector<Ray> rays = raysThrough(mesh);
    const double tMin = 1e-9;
    std::size_t hits = 0, mismatches = 0;
    for (const Ray& r : rays) {
        Interval ref;
        const bool hit = referenceNearest(*baseline, r, tMin, ref);
        hits += hit;
        for (const MeshAccel* accel : {best.get(), baseline.get()}) {
            const char* name = accel->usesAvx2() ? "AVX2" : "baseline";
            IntervalList near;
            accel->nearest(r.origin, r.dir, tMin, INFINITY, near);
            Interval entry;
            bool exitKnown = false;
            const bool entered =
                accel->nearestEntry(r.origin, r.dir, tMin, INFINITY, entry, exitKnown);
            if (entered && !exitKnown)
                accel->exitAfter(r.origin, r.dir, entry);
            const bool ok =
                near.size() == (hit ? 1u : 0u) && entered == hit &&
                (!hit || (sameBits(near[0].tIn, ref.tIn) && sameBits(near[0].tOut, ref.tOut) &&
                          sameBits(near[0].nIn, ref.nIn) && sameBits(near[0].nOut, ref.nOut) &&
                          sameBits(entry.tIn, ref.tIn) && sameBits(entry.tOut, ref.tOut) &&
                          sameBits(entry.nIn, ref.nIn) && sameBits(entry.nOut, ref.nOut)));
            if (!ok && ++mismatches <= 5)
                ADD_FAILURE() << describe(r, name) << ": differs from the whole line's interval";
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Most of the frame sees the sphere: a run without hits tested nothing.
    EXPECT_GT(hits, rays.size() / 2);
}

// 12 n^2 triangles: 10,092 and 99,372.
INSTANTIATE_TEST_SUITE_P(CubeSpheres, MeshKernelsExact, ::testing::Values(29, 91),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "triangles_" + std::to_string(12 * info.param * info.param);
                         });

// A mesh in the world's frame skips the matrix products of its shots: what it uses instead must
// give their bits, the signs of zeros included.
TEST(AffineIdentity, ShortcutsGiveTheProductsBitForBit) {
    const double values[] = {-0.0, 0.0, -1.5, 2.0, 1e-310, -1e300};
    const Affine identity = Affine::identity();
    for (double x : values)
        for (double y : values)
            for (double z : values) {
                const Vec3 v{x, y, z};
                EXPECT_TRUE(sameBits(Affine::identityAppliedToPoint(v), identity.applyPoint(v)))
                    << x << " " << y << " " << z;
                EXPECT_TRUE(sameBits(Affine::identityAppliedToVector(v), identity.applyVector(v)))
                    << x << " " << y << " " << z;
            }
}

} // namespace
} // namespace OSTREL::detail
