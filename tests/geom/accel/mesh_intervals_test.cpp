// Mesh intervals: closedness, analytic solids, open surfaces, winding and nearest().
#include "mesh_test_shapes.h"
#include "mesh_topology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace OSTREL::detail {
namespace {

using testing::cubeMesh;
using testing::makeMesh;
using testing::octahedronMesh;
using testing::PreparedMesh;
using testing::reversedMesh;
using testing::shoot;

TEST(MeshClosed, RequiresEachDirectedEdgeOnceWithItsReverse) {
    PreparedMesh cube = cubeMesh();
    EXPECT_TRUE(cube.closed);
    EXPECT_TRUE(octahedronMesh().closed);
    EXPECT_TRUE(reversedMesh(cube).closed);

    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint32_t>&)> edit;
    };
    const Case open[] = {
        {"a triangle missing", [](auto& idx) { idx.resize(idx.size() - 3); }},
        {"one triangle flipped", [](auto& idx) { std::swap(idx[1], idx[2]); }},
        {"a triangle doubled",
         [](auto& idx) {
             idx.insert(idx.end(), {idx[0], idx[1], idx[2]});
         }},
        {"a vertex repeated", [](auto& idx) { idx[1] = idx[0]; }},
        {"a second copy of the surface",
         [](auto& idx) {
             auto copy = idx;
             idx.insert(idx.end(), copy.begin(), copy.end());
         }},
    };
    for (const Case& c : open) {
        std::vector<std::uint32_t> idx = cube.indices;
        c.edit(idx);
        EXPECT_FALSE(makeMesh(cube.vertices, idx).closed) << c.what;
    }
}

// A torus of 400 x 400 quads (160,000 vertices) is checked in parts on several threads; a fault
// among the last vertices, in the last part, makes it open as one among the first does.
TEST(MeshClosed, LargeMeshCheckedInParts) {
    constexpr std::uint32_t n = 400;
    std::vector<std::uint32_t> torus;
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t a = j * n + i, b = j * n + (i + 1) % n,
                                c = ((j + 1) % n) * n + (i + 1) % n, d = ((j + 1) % n) * n + i;
            torus.insert(torus.end(), {a, b, c, a, c, d});
        }
    const std::size_t vertices = n * n;
    EXPECT_TRUE(OSTREL::isClosedMesh(torus.data(), torus.size(), vertices));
    for (std::size_t at : {std::size_t(0), torus.size() - 3}) {
        std::vector<std::uint32_t> flipped = torus;
        std::swap(flipped[at + 1], flipped[at + 2]);
        EXPECT_FALSE(OSTREL::isClosedMesh(flipped.data(), flipped.size(), vertices)) << at;
        std::vector<std::uint32_t> doubled = torus;
        doubled.insert(doubled.end(), {torus[at], torus[at + 1], torus[at + 2]});
        EXPECT_FALSE(OSTREL::isClosedMesh(doubled.data(), doubled.size(), vertices)) << at;
        std::vector<std::uint32_t> missing = torus;
        missing.erase(missing.begin() + std::ptrdiff_t(at),
                      missing.begin() + std::ptrdiff_t(at) + 3);
        EXPECT_FALSE(OSTREL::isClosedMesh(missing.data(), missing.size(), vertices)) << at;
    }
}

// The verdict on bare index arrays, as programs that write meshes ask for it: an index of no vertex
// makes the mesh open (and is never used to reach past the vertices).
TEST(MeshClosed, IndexOfNoVertexIsOpen) {
    const Mesh cube = cubeMesh();
    const std::size_t vertices = cube.vertices.size();
    EXPECT_TRUE(OSTREL::isClosedMesh(cube.indices.data(), cube.indices.size(), vertices));
    EXPECT_FALSE(OSTREL::isClosedMesh(cube.indices.data(), cube.indices.size(), vertices - 1));
    std::vector<std::uint32_t> far = cube.indices;
    far[0] = 0xFFFFFFFFu;
    EXPECT_FALSE(OSTREL::isClosedMesh(far.data(), far.size(), vertices));
    EXPECT_FALSE(OSTREL::isClosedMesh(nullptr, 0, 0));
}

struct Expect {
    double tIn, tOut;
    Vec3 nIn, nOut; // unit normals expected; zero where several faces meet (any that faces
                    // the right way will do)
};

void expectIntervals(const PreparedMesh& m, Vec3 o, Vec3 d, const std::vector<Expect>& want,
                     const char* what) {
    IntervalList got;
    shoot(m, o, d, got);
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].tIn, want[i].tIn, 1e-12) << what;
        EXPECT_NEAR(got[i].tOut, want[i].tOut, 1e-12) << what;
        Vec3 nIn = normalized(got[i].nIn), nOut = normalized(got[i].nOut);
        EXPECT_LT(dot(nIn, d), 0.0) << what;
        EXPECT_GT(dot(nOut, d), 0.0) << what;
        if (dot(want[i].nIn, want[i].nIn) > 0.0) {
            EXPECT_NEAR(length(nIn - want[i].nIn), 0.0, 1e-12) << what;
        }
        if (dot(want[i].nOut, want[i].nOut) > 0.0) {
            EXPECT_NEAR(length(nOut - want[i].nOut), 0.0, 1e-12) << what;
        }
    }
}

TEST(MeshIntervals, CubeAndOctahedronMatchTheAnalyticAnswer) {
    for (const PreparedMesh& cube : {cubeMesh(), reversedMesh(cubeMesh())}) {
        expectIntervals(cube, {0.3, -0.2, -5}, {0, 0, 1}, {{4, 6, {0, 0, -1}, {0, 0, 1}}},
                        "cube along z");
        // Direction not of unit length: t scales.
        expectIntervals(cube, {-5, 0.5, 0.25}, {2, 0, 0}, {{2, 3, {-1, 0, 0}, {1, 0, 0}}},
                        "cube along x, |d| = 2");
        // Through the cube's corners (1,1,1) and (-1,-1,-1), exact vertex crossings.
        expectIntervals(cube, {-3, -3, -3}, {1, 1, 1}, {{2, 4, {}, {}}}, "cube along its diagonal");
        // Along a face diagonal of the top face: an exact shared-edge crossing at its middle.
        expectIntervals(cube, {0.5, 0.5, 4}, {0, 0, -1}, {{3, 5, {0, 0, 1}, {0, 0, -1}}},
                        "cube through a diagonal edge");
        expectIntervals(cube, {3, 0, 0}, {0, 1, 0}, {}, "cube missed");
    }
    const double s = 1 / std::sqrt(3.0);
    expectIntervals(octahedronMesh(), {-3, 0.25, 0.25}, {1, 0, 0},
                    {{2.5, 3.5, {-s, s, s}, {s, s, s}}}, "octahedron along x");
    // Through two opposite vertices.
    expectIntervals(octahedronMesh(), {0, 0, -4}, {0, 0, 1}, {{3, 5, {}, {}}},
                    "octahedron through its poles");
}

TEST(MeshIntervals, TheWholeIntervalIsKeptWhereItOverlapsTheRange) {
    PreparedMesh cube = cubeMesh();
    IntervalList got;
    shoot(cube, {0.3, 0.1, -5}, {0, 0, 1}, got, 5.0, 100.0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_DOUBLE_EQ(got[0].tIn, 4.0);
    EXPECT_DOUBLE_EQ(got[0].tOut, 6.0);
    shoot(cube, {0.3, 0.1, -5}, {0, 0, 1}, got, 6.5, 100.0);
    EXPECT_EQ(got.size(), 0u);
    shoot(cube, {0.3, 0.1, -5}, {0, 0, 1}, got, 0.0, 3.5);
    EXPECT_EQ(got.size(), 0u);
}

TEST(MeshIntervals, OpenSurfaceGivesZeroThicknessHitsFacingTheRay) {
    // Two stacked squares, each split on its diagonal, one wound each way.
    std::vector<Vec3> v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                           {0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}};
    PreparedMesh sheet = makeMesh(v, {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6});
    ASSERT_FALSE(sheet.closed);
    for (Vec3 d : {Vec3{0, 0, 1}, Vec3{0, 0, -1}}) {
        Vec3 o{0.5, 0.5, d.z > 0 ? -1.0 : 3.0}; // on the shared diagonal: one hit per square
        IntervalList got;
        shoot(sheet, o, d, got);
        ASSERT_EQ(got.size(), 2u);
        for (const Interval& i : got) {
            EXPECT_EQ(i.tIn, i.tOut);
            EXPECT_LT(dot(i.nIn, d), 0.0);
            EXPECT_LT(dot(i.nOut, d), 0.0);
        }
        EXPECT_DOUBLE_EQ(got[0].tIn, 1.0);
        EXPECT_DOUBLE_EQ(got[1].tIn, 3.0);
        got.clear();
        sheet.accel->nearest(o, d, 1.5, INFINITY, got);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_DOUBLE_EQ(got[0].tIn, 3.0);
        EXPECT_LT(dot(got[0].nIn, d), 0.0);
    }
}

TEST(MeshIntervals, BadRaysReportNothing) {
    PreparedMesh cube = cubeMesh();
    const Vec3 good{0.1, 0.1, -5};
    for (auto [o, d] : {std::pair<Vec3, Vec3>{good, {0, 0, 0}},
                        {good, {0, 0, NAN}},
                        {good, {0, INFINITY, 1}},
                        {{NAN, 0, 0}, {0, 0, 1}},
                        {{0, 0, -INFINITY}, {0, 0, 1}}}) {
        IntervalList got;
        cube.accel->intervals(o, d, -INFINITY, INFINITY, got);
        cube.accel->nearest(o, d, -INFINITY, INFINITY, got);
        EXPECT_EQ(got.size(), 0u);
    }
}

// nearest() must give the first interval that intervals() gives, from outside, from inside,
// with limits, on correctly and inside-out wound meshes.
TEST(MeshNearest, AgreesWithTheFullList) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    const PreparedMesh meshes[] = {cubeMesh(), reversedMesh(cubeMesh()), octahedronMesh(),
                                   testing::cubeSphereMesh(6)};
    for (const PreparedMesh& m : meshes) {
        for (int r = 0; r < 400; ++r) {
            Vec3 o{2 * u(rng), 2 * u(rng), 2 * u(rng)};
            Vec3 d{u(rng), u(rng), u(rng)};
            double tMin = r % 3 == 0 ? -INFINITY : u(rng);
            double tMax = r % 4 == 0 ? INFINITY : tMin + 3 * std::fabs(u(rng));
            IntervalList all, first;
            shoot(m, o, d, all, tMin, tMax);
            m.accel->nearest(o, d, tMin, tMax, first);
            ASSERT_EQ(first.size(), all.empty() ? 0u : 1u) << "ray " << r;
            if (all.empty())
                continue;
            EXPECT_NEAR(first[0].tOut, all[0].tOut, 1e-12) << "ray " << r;
            EXPECT_NEAR(first[0].tIn, all[0].tIn, 1e-12) << "ray " << r;
            EXPECT_LT(dot(first[0].nIn, d), 0.0);
            EXPECT_GT(dot(first[0].nOut, d), 0.0);
        }
    }
}

TEST(MeshAccel, ReportsItsMemory) {
    PreparedMesh m = testing::cubeSphereMesh(10);
    std::size_t bytes = m.accel->memoryBytes();
    // At least the triangles themselves, at most what a loose layout would take.
    EXPECT_GE(bytes, m.triangleCount() * 72);
    EXPECT_LE(bytes, m.triangleCount() * 150);
}

} // namespace
} // namespace OSTREL::detail
