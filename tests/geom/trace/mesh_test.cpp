// Meshes through the selection: the nearest hit against the full shot, and pinned cases.
#include "mesh_test_shapes.h"
#include "trace_scene_test.h"
#include "triangle.h"

#include <gtest/gtest.h>

#include <random>

namespace OSTREL::detail::testing {
namespace {

// Two closed cubes overlapping in one mesh: every edge is used twice, so the mesh is closed,
// and its solid (by crossing parity) leaves out the overlap. Facing alone would call the
// overlap inside.
PreparedMesh overlappingCubes() {
    PreparedMesh a = cubeMesh(1.0);
    std::vector<Vec3> v = a.vertices;
    std::vector<std::uint32_t> idx = a.indices;
    const auto base = std::uint32_t(v.size());
    for (Vec3 p : a.vertices)
        v.push_back(p + Vec3{1.0, 0.3, 0.2});
    for (std::uint32_t i : a.indices)
        idx.push_back(base + i);
    return makeMesh(v, idx);
}

void expectSameHit(const RecordedHit& got, const RecordedHit& want, const std::string& where) {
    EXPECT_NEAR(got.tIn, want.tIn, 1e-12) << where;
    EXPECT_NEAR(got.tOut, want.tOut, 1e-12) << where;
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(got.nIn[a], want.nIn[a], 1e-12) << where;
        EXPECT_NEAR(got.nOut[a], want.nOut[a], 1e-12) << where;
        EXPECT_NEAR(got.pOut[a], want.pOut[a], 1e-9) << where;
    }
    EXPECT_EQ(got.name, want.name) << where;
}

// NearestOnly must report exactly the first hit of the full shot, exit included, from outside,
// from inside and from within the mesh's box, for meshes where parity and facing disagree.
TEST(TraceMesh, NearestHitIsTheFirstOfTheFullShot) {
    struct Case {
        const char* name;
        PreparedMesh mesh;
        bool placed; // under a rotation and a non-uniform scale
    };
    Case cases[] = {{"cube", cubeMesh(), false},
                    {"inside-out cube", reversedMesh(cubeMesh()), true},
                    {"overlapping cubes", overlappingCubes(), false},
                    {"overlapping cubes placed", overlappingCubes(), true},
                    {"bumpy sphere", cubeSphereMesh(12, 0.2), true}};
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    for (Case& c : cases) {
        SceneBuilder b;
        std::uint32_t mesh = b.mesh(c.name, std::move(c.mesh));
        b.colour(mesh, 10, 20, 30);
        std::uint32_t root = mesh;
        if (c.placed) {
            Affine m = rotate({1, 2, 3}, 17) * scale({1.5, 0.7, 1.1});
            root = b.group("placed", {SceneBuilder::part(CsgOp::Union, mesh, m)});
        }
        Selection sel(b.scene, b.meshes, {root});
        int compared = 0;
        for (int r = 0; r < 600; ++r) {
            Vec3 o = r % 2 == 0 ? 2.5 * Vec3{u(rng), u(rng), u(rng)} // often inside
                                : 6.0 * normalized(Vec3{u(rng), u(rng), u(rng)});
            Vec3 d = r % 2 == 0 ? Vec3{u(rng), u(rng), u(rng)} : Vec3{u(rng), u(rng), u(rng)} - o;
            auto all = shoot(sel, o, d);
            auto first = shoot(sel, o, d, ConstDatabase::NearestOnly);
            std::string where = std::string(c.name) + ", ray " + std::to_string(r);
            ASSERT_EQ(first.size(), all.empty() ? 0u : 1u) << where;
            if (all.empty())
                continue;
            ++compared;
            expectSameHit(first[0], all[0], where);
        }
        EXPECT_GT(compared, 200) << c.name; // the rays must mostly hit for the test to mean much
    }
}

// Sign-exact edge functions where the products leave double's normal range: the crossing test
// must not read an underflowed product as zero (or an overflowed one as infinite).
TEST(TraceMesh, EdgeFunctionSignsBeyondTheNormalRange) {
    struct Case {
        double a, d, b, c;
        int sign; // of a * d - b * c
    };
    const Case cases[] = {
        {5.0487097934144756e-29, 3.315618423383238e-316, 0.0, 1.0, 1}, // product underflows
        {0x1.8p-600, 0x1p-600, 0x1p-601, 0x1p-599, 1},
        {0x1p-601, 0x1p-599, 0x1.8p-600, 0x1p-600, -1},
        {0x1p-600, 0x1p-600, 0x1p-601, 0x1p-599, 0},
        {0x1.0000000000001p-540, 0x1p-540, 0x1p-540, 0x1p-540, 1}, // differ by 2^-1132
        {-0x1p-540, 0x1.0000000000001p-540, -0x1p-540, 0x1p-540, -1},
        {0x1.0000000000001p600, 0x1p600, 0x1p601, 0x1p599, 1}, // products overflow
        {0x1p600, 0x1p600, 0x1p601, 0x1p599, 0},
        {4e-320, 1.0, 3e-320, 1.0, 1}, // subnormal products of one sign
    };
    for (const Case& c : cases) {
        double v = edgeFunction(c.a, c.b, c.c, c.d); // a * d - b * c
        int sign = v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
        EXPECT_EQ(sign, c.sign) << c.a << " " << c.d << " " << c.b << " " << c.c;
        EXPECT_TRUE(std::isfinite(v));
    }
}

// A cube whose vertices carry subnormal and tiny offsets, and a ray along its bottom front edge:
// an edge function that underflows must not let the ray cross a bottom triangle it passes
// beside, and the full shot and the nearest hit agree. The ray only grazes the solid.
TEST(TraceMesh, PinnedSubnormalCubeEdgeRay) {
    const std::vector<Vec3> v = {{0, 0, 0},
                                 {1, -5.0487097934144756e-29, 0},
                                 {0, 1, 0},
                                 {1, 1, 3.315618423383238e-316},
                                 {0, 0, 1},
                                 {1, 0, 1},
                                 {0, 1, 1.0000000000727596},
                                 {1, 3.0524563044309616e-05, 1}};
    const std::vector<std::uint32_t> idx = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                            2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    const Vec3 o{-1.0000000000727596, -5.0487097934144756e-29, 0}, d{1, 0, 0};

    TriangleRay ray(o, d);
    TriangleHit hit;
    EXPECT_FALSE(intersectTriangle(ray, v[0], v[2], v[3], -INFINITY, INFINITY, hit));

    SceneBuilder b;
    std::uint32_t mesh = b.mesh("mesh", makeMesh(v, idx));
    ASSERT_TRUE(b.scene.meshes[0].closed);
    Selection sel(b.scene, b.meshes, {mesh});
    EXPECT_TRUE(shoot(sel, o, d).empty());
    EXPECT_TRUE(shoot(sel, o, d, ConstDatabase::NearestOnly).empty());
}

} // namespace
} // namespace OSTREL::detail::testing
