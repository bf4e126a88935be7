// The watertight ray-triangle test: hits, misses, edges, vertices and degenerate cases.
#include "triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace OSTREL::detail {
namespace {

struct TriCase {
    const char* name;
    Vec3 o, d;
    Vec3 a, b, c;
    bool hit;
    double t;
    int facing;
};

class TriangleCases : public ::testing::TestWithParam<TriCase> {};

TEST_P(TriangleCases, AnswersAsExpected) {
    const TriCase& k = GetParam();
    TriangleRay ray(k.o, k.d);
    TriangleHit hit;
    bool got = intersectTriangle(ray, k.a, k.b, k.c, -INFINITY, INFINITY, hit);
    ASSERT_EQ(got, k.hit) << k.name;
    if (got) {
        EXPECT_NEAR(hit.t, k.t, 1e-12) << k.name;
        EXPECT_EQ(hit.facing, k.facing) << k.name;
    }
}

const Vec3 A{0, 0, 0}, B{1, 0, 0}, C{0, 1, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, TriangleCases,
    ::testing::Values(
        TriCase{"interior from above", {0.2, 0.2, 1}, {0, 0, -1}, A, B, C, true, 1.0, 1},
        TriCase{"interior from below", {0.2, 0.2, -2}, {0, 0, 1}, A, B, C, true, 2.0, -1},
        TriCase{"slanted, long direction", {0.25, 0.25, 3}, {0, 0, -6}, A, B, C, true, 0.5, 1},
        TriCase{"oblique", {-1, 0.25, 1}, {1.25, 0, -1}, A, B, C, true, 1.0, 1},
        TriCase{"outside", {0.8, 0.8, 1}, {0, 0, -1}, A, B, C, false, 0, 0},
        TriCase{"behind the origin", {0.2, 0.2, -1}, {0, 0, -1}, A, B, C, true, -1.0, 1},
        TriCase{"in the triangle's plane", {-1, 0.2, 0}, {1, 0, 0}, A, B, C, false, 0, 0},
        TriCase{"collinear vertices", {0.5, 0, 1}, {0, 0, -1}, A, B, {2, 0, 0}, false, 0, 0},
        TriCase{"repeated vertex", {0.0, 0, 1}, {0, 0, -1}, A, A, C, false, 0, 0},
        TriCase{"all vertices equal", {0, 0, 1}, {0, 0, -1}, A, A, A, false, 0, 0}),
    [](const ::testing::TestParamInfo<TriCase>& info) {
        std::string s = info.param.name;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return s;
    });

int countHits(const std::vector<Vec3>& v, const std::vector<int>& idx, Vec3 o, Vec3 d,
              int* netFacing = nullptr) {
    TriangleRay ray(o, d);
    int hits = 0, net = 0;
    for (std::size_t t = 0; t < idx.size(); t += 3) {
        TriangleHit hit;
        if (intersectTriangle(ray, v[idx[t]], v[idx[t + 1]], v[idx[t + 2]], -INFINITY, INFINITY,
                              hit)) {
            ++hits;
            net += hit.facing;
        }
    }
    if (netFacing)
        *netFacing = net;
    return hits;
}

// A flat fan of triangles around a centre vertex, all counter-clockwise seen from +z.
struct Fan {
    std::vector<Vec3> v;
    std::vector<int> idx;
    explicit Fan(int sides, Vec3 centre = {0.1, -0.3, 0.7}) {
        v.push_back(centre);
        for (int i = 0; i < sides; ++i) {
            double a = 2 * M_PI * i / sides + 0.1;
            v.push_back({centre.x + std::cos(a), centre.y + std::sin(a), centre.z});
        }
        for (int i = 0; i < sides; ++i)
            idx.insert(idx.end(), {0, 1 + i, 1 + (i + 1) % sides});
    }
};

TEST(TriangleWatertight, SharedVertexOfAFanIsHitOnce) {
    for (int sides : {3, 5, 6, 7, 12}) {
        Fan fan(sides);
        std::mt19937_64 rng(sides);
        std::uniform_real_distribution<double> u(-1, 1);
        for (int i = 0; i < 200; ++i) {
            Vec3 d{u(rng), u(rng), -1.5};
            // The ray starts at the vertex itself, so it passes exactly through it.
            int net = 0;
            EXPECT_EQ(countHits(fan.v, fan.idx, fan.v[0], d, &net), 1) << sides << " sides";
            EXPECT_EQ(net, 1);
            // And backwards through it.
            EXPECT_EQ(countHits(fan.v, fan.idx, fan.v[0], -d, &net), 1);
            EXPECT_EQ(net, -1);
        }
    }
}

TEST(TriangleWatertight, SharedEdgeIsHitOnce) {
    // The unit square in z = 0 split on its diagonal; points on the diagonal are exact.
    std::vector<Vec3> v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<int> idx = {0, 1, 2, 0, 2, 3};
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int k = 1; k < 64; ++k) {
        Vec3 p{k / 64.0, k / 64.0, 0};
        for (int i = 0; i < 50; ++i) {
            Vec3 d{u(rng), u(rng), u(rng)};
            if (std::fabs(d.z) < 0.05)
                continue;
            EXPECT_EQ(countHits(v, idx, p, d), 1) << "through (" << p.x << ", " << p.y << ")";
        }
        // Along an axis, also exactly on the edge: from far away.
        EXPECT_EQ(countHits(v, idx, {p.x, p.y, 5}, {0, 0, -1}), 1);
    }
    // The square's outer boundary edges are shared with nothing, so there the tie decides
    // hit or miss; inside the square every ray hits once.
    for (int i = 0; i < 1000; ++i) {
        Vec3 p{0.5 + 0.49 * u(rng), 0.5 + 0.49 * u(rng), 0};
        Vec3 d{u(rng), u(rng), 1.0};
        EXPECT_EQ(countHits(v, idx, p - 3.0 * d, d), 1);
    }
}

TEST(TriangleWatertight, GrazingARidgeHitsNoneOrAPairOfOppositeFacing) {
    // Two triangles folded along the x axis like a roof. Rays in the plane z = 0 touch only
    // the ridge, seeing one triangle from the front and one from the back.
    std::vector<Vec3> v = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, -1, 1}};
    std::vector<int> idx = {0, 1, 2, 1, 0, 3};
    for (double dx : {0.0, 0.25, -0.5}) {
        for (int k = -7; k <= 7; ++k) {
            Vec3 o{k / 8.0 - 4 * dx, -4, 0};
            int net = 7;
            int hits = countHits(v, idx, o, {dx, 1, 0}, &net);
            EXPECT_TRUE(hits == 0 || hits == 2) << hits;
            EXPECT_EQ(net, 0);
        }
    }
    // The same rays crossing the roof from below meet it once.
    for (int k = -7; k <= 7; ++k)
        EXPECT_EQ(countHits(v, idx, {k / 8.0, 0, -5}, {0, 0, 1}), 1);
}

TEST(TriangleWatertight, NearlyCollinearEdgeSignsAreExact) {
    // (1 + 2^-30)^2 - (1 + 2^-29) is exactly 2^-60, lost by a plain evaluation.
    double a = 1.0 + std::ldexp(1.0, -30);
    double b = 1.0 + std::ldexp(1.0, -29);
    EXPECT_EQ(a * a - b * 1.0, 0.0);
    EXPECT_EQ(exactCrossDifference(a, a, b, 1.0), std::ldexp(1.0, -60));
    EXPECT_EQ(exactCrossDifference(b, 1.0, a, a), -std::ldexp(1.0, -60));
    EXPECT_EQ(edgeFunction(a, b, 1.0, a), std::ldexp(1.0, -60));
    EXPECT_EQ(exactCrossDifference(3.0, 5.0, 15.0, 1.0), 0.0);
}

// The branch-free pre-test may only reject what the full test rejects: over triangles and rays
// of every scale, through shared edges and vertices (where ties are broken) and degenerate
// triangles, a "surely missed" triangle is never hit. Clear misses must be caught by it.
TEST(TriangleWatertight, SurelyMissedNeverRejectsAHit) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> u(-1, 1);
    const double scales[] = {1.0, 1e-300, 1e-160, 1e150, 1e300, 0x1p-1060};
    int rejected = 0, clearMisses = 0;
    for (int i = 0; i < 60000; ++i) {
        const double s = scales[i % 6];
        Vec3 a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)}, c{u(rng), u(rng), u(rng)};
        switch ((i / 6) % 4) {
        case 1: // degenerate: a repeated vertex or three collinear ones
            c = i % 2 ? a : 0.5 * a + 0.5 * b;
            break;
        case 2: // on a grid, so that rays pass exactly through vertices and edges
            a = {std::round(4 * a.x), std::round(4 * a.y), 0};
            b = {std::round(4 * b.x), std::round(4 * b.y), 0};
            c = {std::round(4 * c.x), std::round(4 * c.y), 0};
            break;
        default:
            break;
        }
        a = s * a;
        b = s * b;
        c = s * c;
        Vec3 target = (i / 6) % 4 == 2
                          ? s * Vec3{std::round(2 * u(rng)) * 0.5, std::round(2 * u(rng)) * 0.5, 0}
                          : (0.4 * u(rng) + 0.3) * a + 0.3 * b + 0.3 * c;
        Vec3 d{u(rng), u(rng), u(rng)};
        if (i % 5 == 0)
            d = {0, 0, 1}; // axis-parallel, as the renderer's rays
        if (i % 7 == 0)
            d.x = 1e-310; // a subnormal component
        Vec3 o = target - 3.0 * s * d;
        if (i % 3 == 0)
            o = o + s * Vec3{u(rng), u(rng), 0}; // off target: mostly misses
        TriangleRay ray(o, d);
        TriangleHit hit;
        bool hitIt = intersectTriangle(ray, a, b, c, -INFINITY, INFINITY, hit);
        if (surelyMissed(ray, a, b, c)) {
            ++rejected;
            ASSERT_FALSE(hitIt) << "case " << i << " at scale " << s;
        }
        // A unit triangle and a ray well clear of it.
        if (i % 6 == 0 && (i / 6) % 4 == 0) {
            TriangleRay far(Vec3{5, 5, -1} + a, Vec3{0, 0, 1});
            clearMisses += surelyMissed(far, a, b, c) ? 1 : 0;
        }
    }
    EXPECT_GT(rejected, 10000);
    EXPECT_EQ(clearMisses, 2500);
}

// A triangle of subnormal size: its edge functions keep their exact signs but lose their
// magnitudes, so a distance computed from them alone is far off (2 where the plane lies at 1.5).
// A crossing lies in its triangle's box, so the distance is kept within the box's span along the
// ray.
TEST(TriangleWatertight, CrossingOfASubnormalTriangleLiesOnItsPlane) {
    const double s = 1.356751058848421e-312;
    const Vec3 origin{-1.5, 1e-313, 1e-313}, dir{1, 0, 0};
    TriangleRay ray(origin, dir);
    for (bool flipped : {false, true}) {
        Vec3 b{0, 0, s}, c{0, s, 0};
        if (flipped)
            std::swap(b, c);
        TriangleHit hit;
        ASSERT_TRUE(intersectTriangle(ray, {0, 0, 0}, b, c, -INFINITY, INFINITY, hit));
        EXPECT_EQ(hit.t, 1.5);
        EXPECT_EQ(hit.facing, flipped ? -1 : 1);
    }
}

} // namespace
} // namespace OSTREL::detail
