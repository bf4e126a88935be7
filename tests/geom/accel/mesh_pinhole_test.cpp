// No pinholes and no double crossings: seeded rays through closed convex meshes, many of them
// passing exactly through shared vertices and edges, must each give exactly one interval.
#include "mesh_test_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace OSTREL::detail {
namespace {

using testing::PreparedMesh;

struct Solid {
    std::string name;
    PreparedMesh mesh;
    double inner, outer; // radii of balls inside and around the solid
    bool exactEdges;     // integer vertices: points at eighths along edges are exact
    bool axisRays;       // an axis line through a vertex crosses the interior
};

std::vector<Solid> solids() {
    std::vector<Solid> s;
    s.push_back({"cube-sphere 16", testing::cubeSphereMesh(16), 0.99, 1.0, false, true});
    s.push_back({"cube-sphere 3", testing::cubeSphereMesh(3), 0.8, 1.0, false, true});
    s.push_back({"cube-sphere 1", testing::cubeSphereMesh(1), 0.57, 1.0, false, false});
    s.push_back({"cube", testing::cubeMesh(), 1.0, std::sqrt(3.0), true, false});
    s.push_back({"octahedron", testing::octahedronMesh(), 0.577, 1.0, true, false});
    s.push_back({"inside-out cube", testing::reversedMesh(testing::cubeMesh()), 1.0, std::sqrt(3.0),
                 true, false});
    return s;
}

class Pinholes : public ::testing::Test {
protected:
    std::mt19937_64 rng{20261231};
    std::uniform_real_distribution<double> u{-1.0, 1.0};

    Vec3 randomDirection() {
        for (;;) {
            Vec3 d{u(rng), u(rng), u(rng)};
            if (dot(d, d) > 0.01 && dot(d, d) <= 1.0)
                return d;
        }
    }
    Vec3 interiorPoint(double r) {
        for (;;) {
            Vec3 p{u(rng), u(rng), u(rng)};
            if (dot(p, p) <= 1.0)
                return r * p;
        }
    }

    // The line o + t d must lie in the solid for exactly one interval, with t = `inside` in
    // it, both ends on the solid's surface (between the inner and outer balls), and nearest()
    // must agree.
    void expectOneInterval(const Solid& s, Vec3 o, Vec3 d, double inside, const char* kind,
                           int& failures) {
        IntervalList all, first;
        s.mesh.accel->intervals(o, d, -INFINITY, INFINITY, all);
        bool ok = all.size() == 1;
        if (ok) {
            const Interval& i = all[0];
            Vec3 pIn = o + i.tIn * d, pOut = o + i.tOut * d;
            const double tol = 1e-9;
            ok = i.tIn <= inside + tol && i.tOut >= inside - tol && length(pIn) <= s.outer + tol &&
                 length(pOut) <= s.outer + tol && length(pIn) >= s.inner * 0.999 &&
                 length(pOut) >= s.inner * 0.999 && dot(i.nIn, d) < 0 && dot(i.nOut, d) > 0;
            s.mesh.accel->nearest(o, d, -INFINITY, INFINITY, first);
            ok = ok && first.size() == 1 && first[0].tIn == i.tIn && first[0].tOut == i.tOut;
        }
        if (!ok && ++failures <= 5) {
            ADD_FAILURE() << s.name << ", " << kind << ": " << all.size() << " intervals for o = ("
                          << o.x << ", " << o.y << ", " << o.z << "), d = (" << d.x << ", " << d.y
                          << ", " << d.z << ")";
        }
    }
};

TEST_F(Pinholes, RandomRaysThroughTheInterior) {
    int rays = 0;
    for (const Solid& s : solids()) {
        ASSERT_TRUE(s.mesh.closed) << s.name;
        int failures = 0;
        for (int i = 0; i < 1500; ++i, ++rays) {
            Vec3 p = interiorPoint(0.9 * s.inner);
            Vec3 d = randomDirection();
            double back = 1.5 + 3 * std::fabs(u(rng));
            expectOneInterval(s, p - back * d, d, back, "random", failures);
        }
        EXPECT_EQ(failures, 0) << s.name;
    }
    EXPECT_EQ(rays, 9000);
}

TEST_F(Pinholes, RaysExactlyThroughVertices) {
    for (const Solid& s : solids()) {
        int failures = 0;
        for (const Vec3& v : s.mesh.vertices) {
            for (int k = 0; k < 4; ++k) {
                // Starting on the vertex, inward and outward: the crossing is at t = 0 exactly.
                Vec3 d = interiorPoint(0.9 * s.inner) - v;
                expectOneInterval(s, v, d, 0.5, "from a vertex inward", failures);
                expectOneInterval(s, v, -d, -0.5, "from a vertex outward", failures);
            }
            // From far away along the axis of the vertex's largest coordinate, through the
            // vertex and its mirror image on the opposite face.
            for (int axis = 0; axis < 3; ++axis) {
                double m = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
                if (!s.axisRays || std::fabs(v[axis]) < m)
                    continue;
                Vec3 d{};
                d[axis] = v[axis] > 0 ? -1.0 : 1.0;
                Vec3 o = v;
                o[axis] = -5 * d[axis];
                expectOneInterval(s, o, d, 5 + std::fabs(v[axis]) * 0.5, "axis through vertex",
                                  failures);
            }
        }
        EXPECT_EQ(failures, 0) << s.name;
    }
}

TEST_F(Pinholes, RaysExactlyThroughEdges) {
    for (const Solid& s : solids()) {
        if (!s.exactEdges)
            continue;
        int failures = 0;
        const std::vector<std::uint32_t>& idx = s.mesh.indices;
        for (std::size_t t = 0; t < idx.size(); ++t) {
            Vec3 a = s.mesh.vertices[idx[t]];
            Vec3 b = s.mesh.vertices[idx[t % 3 == 2 ? t - 2 : t + 1]];
            for (int k = 1; k < 8; ++k) {
                Vec3 p = a + (k / 8.0) * (b - a); // exact for these vertices
                for (int r = 0; r < 3; ++r) {
                    Vec3 d = interiorPoint(0.9 * s.inner) - p;
                    expectOneInterval(s, p, d, 0.5, "from an edge inward", failures);
                    expectOneInterval(s, p, -d, -0.5, "from an edge outward", failures);
                }
            }
        }
        EXPECT_EQ(failures, 0) << s.name;
    }
}

// A ray along an edge of a convex mesh grazes it: no interval, or the edge itself.
TEST_F(Pinholes, RaysAlongEdgesOnlyGraze) {
    for (const Solid& s : solids()) {
        int failures = 0;
        const std::vector<std::uint32_t>& idx = s.mesh.indices;
        for (std::size_t t = 0; t < idx.size(); ++t) {
            Vec3 a = s.mesh.vertices[idx[t]];
            Vec3 b = s.mesh.vertices[idx[t % 3 == 2 ? t - 2 : t + 1]];
            IntervalList all;
            s.mesh.accel->intervals(a, b - a, -INFINITY, INFINITY, all);
            bool ok =
                all.empty() || (all.size() == 1 && all[0].tIn >= -1e-9 && all[0].tOut <= 1 + 1e-9);
            if (!ok && ++failures <= 5)
                ADD_FAILURE() << s.name << ": edge " << t << " gives " << all.size()
                              << " intervals, the first [" << all[0].tIn << ", " << all[0].tOut
                              << "]";
        }
        EXPECT_EQ(failures, 0) << s.name;
    }
}

// Inside by brute force, independently of the code under test: crossings of a ray from p in
// a generic direction with every triangle (Moller-Trumbore), counted by parity.
bool insideByBruteForce(const Mesh& m, Vec3 p, Vec3 d) {
    int crossings = 0;
    for (std::size_t t = 0; t < m.indices.size(); t += 3) {
        Vec3 a = m.vertices[m.indices[t]], b = m.vertices[m.indices[t + 1]],
             c = m.vertices[m.indices[t + 2]];
        Vec3 e1 = b - a, e2 = c - a, h = cross(d, e2);
        double det = dot(e1, h);
        if (det == 0.0)
            continue;
        Vec3 s = p - a;
        double u = dot(s, h) / det;
        Vec3 q = cross(s, e1);
        double v = dot(d, q) / det;
        double tt = dot(e2, q) / det;
        if (u >= 0 && v >= 0 && u + v <= 1 && tt > 0)
            ++crossings;
    }
    return crossings % 2 == 1;
}

TEST_F(Pinholes, IntervalsOfABumpyMeshMatchPointClassification) {
    PreparedMesh m = testing::cubeSphereMesh(10, 0.3);
    ASSERT_TRUE(m.closed);
    int checked = 0, mismatches = 0, multiple = 0;
    for (int r = 0; r < 150; ++r) {
        // Aimed at the bumpy shell, so that many rays pass in and out more than once.
        Vec3 d = normalized(randomDirection());
        Vec3 o = interiorPoint(1.1) - 3.0 * d;
        IntervalList all;
        m.accel->intervals(o, d, -INFINITY, INFINITY, all);
        multiple += all.size() > 1 ? 1 : 0;
        // Sample the middle of every interval and of every gap between them.
        std::vector<std::pair<double, bool>> samples;
        for (std::size_t i = 0; i < all.size(); ++i) {
            ASSERT_LT(all[i].tIn, all[i].tOut);
            if (i > 0) {
                ASSERT_LT(all[i - 1].tOut, all[i].tIn);
                samples.push_back({0.5 * (all[i - 1].tOut + all[i].tIn), false});
            }
            samples.push_back({0.5 * (all[i].tIn + all[i].tOut), true});
        }
        samples.push_back({-1.0, false}); // o lies outside
        for (auto [t, inside] : samples) {
            Vec3 probe = randomDirection();
            ++checked;
            if (insideByBruteForce(m, o + t * d, probe) != inside && ++mismatches <= 5)
                ADD_FAILURE() << "ray " << r << " at t = " << t << " should be "
                              << (inside ? "inside" : "outside");
        }
        // And nearest() gives the first of them.
        IntervalList first;
        m.accel->nearest(o, d, 0.0, INFINITY, first);
        ASSERT_EQ(first.size(), all.empty() ? 0u : 1u);
        if (!all.empty()) {
            EXPECT_EQ(first[0].tIn, all[0].tIn);
            EXPECT_EQ(first[0].tOut, all[0].tOut);
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << checked << " samples";
    EXPECT_GT(multiple, 15); // the shape does exercise several intervals per ray
}

} // namespace
} // namespace OSTREL::detail
