// The crossings a mesh query finds in a leaf against the watertight triangle test on each
// triangle alone, bit for bit: every t (the sign of a zero included) and every facing, on the
// AVX2 copy of the hot code and on the baseline. The leaves finish many lanes from the
// pre-test's own values, so this is what pins that finish to intersectTriangle(): triangles on
// a coarse grid (rays through their vertices and edges, origins in their planes), slivers, flat
// triangles and triangles of arbitrary coordinates, along directions with zero and negative
// components.
#include "mesh_accel.h"
#include "mesh_test_shapes.h"
#include "triangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace OSTREL::detail {
namespace {

using testing::sameBits;

struct Expected {
    double t;
    Vec3 normal; // facing the ray, as the query gives an open mesh's crossing
};

// The crossings of intersectTriangle() over the whole line, by t.
std::vector<Expected> crossingsOneByOne(const Mesh& m, Vec3 o, Vec3 d) {
    const TriangleRay r(o, d);
    std::vector<Expected> out;
    for (std::size_t k = 0; k < m.triangleCount(); ++k) {
        const Vec3 a = m.vertices[m.indices[3 * k]], b = m.vertices[m.indices[3 * k + 1]],
                   c = m.vertices[m.indices[3 * k + 2]];
        TriangleHit hit;
        if (intersectTriangle(r, a, b, c, -INFINITY, INFINITY, hit)) {
            const Vec3 n = cross(b - a, c - a);
            out.push_back({hit.t, hit.facing > 0 ? n : -n});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Expected& x, const Expected& y) { return x.t < y.t; });
    return out;
}

class LeafCrossings : public ::testing::Test {
protected:
    std::mt19937_64 rng{20261231};

    double gridCoordinate() { return 0.25 * double(int(rng() % 17) - 8); } // -2 .. 2
    double anyCoordinate() { return std::uniform_real_distribution<double>(-2.0, 2.0)(rng); }

    // A triangle around height z: on the grid, arbitrary, a sliver along one of its edges, or
    // flat at an arbitrary height (a ray along z then gets its t from sums that round, and the
    // clamp to the triangle's box puts it back on the plane).
    void addTriangle(Mesh& m, double z, int kind) {
        const double flat = z + anyCoordinate() / 4;
        auto point = [&](bool grid) {
            if (kind == 3)
                return Vec3{anyCoordinate(), anyCoordinate(), flat};
            return grid ? Vec3{gridCoordinate(), gridCoordinate(), z + gridCoordinate() / 4}
                        : Vec3{anyCoordinate(), anyCoordinate(), z + anyCoordinate() / 4};
        };
        const Vec3 a = point(kind == 0), b = point(kind == 0);
        Vec3 c = point(kind == 0);
        if (kind == 2) // within a few ulps of the edge's midpoint
            c = 0.5 * (a + b) + Vec3{1e-15, -2e-15, 1e-16};
        const auto first = std::uint32_t(m.vertices.size());
        m.vertices.insert(m.vertices.end(), {a, b, c});
        m.indices.insert(m.indices.end(), {first, first + 1, first + 2});
    }

    Vec3 direction() {
        static const double components[] = {0.0, 1.0, -1.0, 0.5, -0.25, 3.0, 1e-7};
        Vec3 d;
        do {
            d = {components[rng() % 7], components[rng() % 7], components[rng() % 7]};
        } while (d.x == 0.0 && d.y == 0.0 && d.z == 0.0);
        return d;
    }

    // Every ray's crossings through the mesh, on both copies of the hot code.
    void expectCrossingsOf(const Mesh& m, const std::vector<std::pair<Vec3, Vec3>>& rays,
                           int& crossed) {
        const auto best = MeshAccel::build(m, MeshAccel::Kernels::Best);
        const auto baseline = MeshAccel::build(m, MeshAccel::Kernels::Baseline);
        for (const auto& [o, d] : rays) {
            const std::vector<Expected> want = crossingsOneByOne(m, o, d);
            crossed += int(want.size());
            for (const MeshAccel* accel : {best.get(), baseline.get()}) {
                IntervalList got;
                accel->intervals(o, d, -INFINITY, INFINITY, got);
                ASSERT_EQ(got.size(), want.size())
                    << "o " << o.x << " " << o.y << " " << o.z << " d " << d.x << " " << d.y << " "
                    << d.z << (accel->usesAvx2() ? " (AVX2)" : " (baseline)");
                for (std::size_t i = 0; i < want.size(); ++i) {
                    EXPECT_TRUE(sameBits(got[i].tIn, want[i].t))
                        << "crossing " << i << ": t " << got[i].tIn << " vs " << want[i].t;
                    EXPECT_TRUE(sameBits(got[i].nIn, want[i].normal)) << "crossing " << i;
                }
            }
        }
    }
};

// One triangle a mesh: a leaf of one lane, any direction (a lone crossing is never clustered).
TEST_F(LeafCrossings, OneTriangleMatchesTheExactTestInEveryDirection) {
    int crossed = 0;
    for (int shape = 0; shape < 2000; ++shape) {
        Mesh m;
        addTriangle(m, gridCoordinate(), shape % 4);
        std::vector<std::pair<Vec3, Vec3>> rays;
        for (int r = 0; r < 40; ++r) {
            // Grid origins lie in grid triangles' planes and on their edges' lines.
            const Vec3 o{gridCoordinate(), gridCoordinate(), gridCoordinate()};
            rays.push_back({o, direction()});
        }
        // Straight through a vertex and through an edge's midpoint.
        const Vec3 a = m.vertices[0], b = m.vertices[1];
        rays.push_back({a - Vec3{0.0, 0.0, 3.0}, {0.0, 0.0, 1.0}});
        rays.push_back({0.5 * (a + b) + Vec3{0.0, 0.0, 3.0}, {0.0, 0.0, -1.0}});
        expectCrossingsOf(m, rays, crossed);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(crossed, 1500); // the rays met the triangles: the comparison compared something
}

// The coordinates of v turned so that its z lies along axis `axis` (x, y and z cyclically).
Vec3 turned(Vec3 v, int axis) {
    return axis == 0 ? Vec3{v.z, v.x, v.y} : axis == 1 ? Vec3{v.y, v.z, v.x} : v;
}

// Four triangles a mesh, a leaf of four lanes at heights 10 apart: rays running mostly along the
// stack meet each one at its own t, lanes that hit, miss and graze side by side. The stack is
// built along each axis in turn, so the leaf is tested in every order of its shear axes (the
// largest direction component on x, y or z, positive or negative).
TEST_F(LeafCrossings, FourLanesMatchTheExactTestOneByOne) {
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis == 0 ? "stacked along x" : axis == 1 ? "stacked along y" : "along z");
        int crossed = 0;
        for (int shape = 0; shape < 2000; ++shape) {
            Mesh m;
            for (int k = 0; k < 4; ++k)
                addTriangle(m, 10.0 * k, (shape + k) % 4);
            for (Vec3& v : m.vertices)
                v = turned(v, axis);
            std::vector<std::pair<Vec3, Vec3>> rays;
            for (int r = 0; r < 40; ++r) {
                const Vec3 o{gridCoordinate(), gridCoordinate(), 10.0 * double(rng() % 4)};
                Vec3 d{0.25 * gridCoordinate(), 0.25 * gridCoordinate(), r % 2 ? 1.0 : -1.0};
                rays.push_back({turned(o, axis), turned(d, axis)});
            }
            expectCrossingsOf(m, rays, crossed);
            if (HasFatalFailure())
                return;
        }
        EXPECT_GT(crossed, 2000);
    }
}

} // namespace
} // namespace OSTREL::detail
