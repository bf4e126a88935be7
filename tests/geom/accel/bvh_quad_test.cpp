// The four-wide tree's walk against the double slab test, box by box: whichever box test the
// walk picks for a ray (single precision where the ray and the tree allow it), it must visit
// every primitive whose box the double test enters, and find the same nearest box.
#include "bvh.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace OSTREL::detail {
namespace {

struct Scene {
    const char* name;
    double centreRange; // box centres in [-range, range]^3 around `offset`
    double size;        // half extents in [0, size]
    double offset;
    bool flat; // zero thickness along z
};

const Scene kScenes[] = {
    {"unit", 10, 0.5, 0, false},
    {"flat", 10, 0.5, 0, true},
    {"tiny boxes far from the origin", 1e3, 1e-6, 1e3, false},
    {"large coordinates", 1e20, 1e18, 1e25, false},
    {"subnormal", 1e-40, 1e-41, 0, false},
    {"beyond float", 1e300, 1e299, 0, false},
};

std::vector<BvhPrim> makeScene(const Scene& s, int n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1, 1), e(0, 1);
    std::vector<BvhPrim> prims(n);
    for (int i = 0; i < n; ++i) {
        Vec3 c{s.offset + s.centreRange * u(rng), s.centreRange * u(rng), s.centreRange * u(rng)};
        Vec3 h{s.size * e(rng), s.size * e(rng), s.flat ? 0.0 : s.size * e(rng)};
        prims[i].box = BvhBox::fromDouble(c - h, c + h);
        prims[i].id = static_cast<std::uint32_t>(i);
    }
    return prims;
}

// A corner of a box in double.
Vec3 corner(const BvhBox& b, int bits) {
    return {bits & 1 ? b.hi[0] : b.lo[0], bits & 2 ? b.hi[1] : b.lo[1],
            bits & 4 ? b.hi[2] : b.lo[2]};
}

// Rays of the kinds that stress a single-precision slab test: aimed at a corner or along a face
// of a box, with zero, subnormal and tiny direction components, from near and from very far.
struct RayCase {
    Vec3 origin, dir;
};

RayCase makeRay(int r, const Scene& s, const std::vector<BvhPrim>& prims, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1, 1);
    const BvhBox& target = prims[rng() % prims.size()].box;
    Vec3 aim = corner(target, int(rng() % 8));
    for (int a = 0; a < 3; ++a) // a box beyond float's range reaches out to infinity
        if (std::isinf(aim[a]))
            aim[a] = std::copysign(1e300, aim[a]);
    Vec3 d{u(rng), u(rng), u(rng)};
    const double scale = s.centreRange + std::fabs(s.offset);
    switch (r % 8) {
    case 0: // aimed at a corner from a distance
        return {aim - (3 * scale) * d, d};
    case 1: // along an axis, origin on the planes of the target's faces
        return {Vec3{aim.x, aim.y, -3 * scale}, Vec3{0, 0, 1}};
    case 2: // along -x, origin on a face plane, the other component subnormal
        return {Vec3{3 * scale, aim.y, aim.z}, Vec3{-1, DBL_TRUE_MIN * 3, 0}};
    case 3: // a component tiny against the others, beyond float's inverse range
        d.y = 1e-35 * d.x;
        return {aim - (2 * scale) * d, d};
    case 4: // from very far away
        return {aim - 1e28 * d, d};
    case 5: // from beyond float's range
        return {aim - 1e300 * d, d};
    case 6: // a direction of huge length
        return {aim - 2 * scale * d, 1e200 * d};
    default: // from inside the scene
        return {aim + (0.5 * scale) * Vec3{u(rng), u(rng), u(rng)}, d};
    }
}

class QuadBvhWalk : public ::testing::TestWithParam<Scene> {};

TEST_P(QuadBvhWalk, VisitsEveryBoxTheDoubleTestEntersAndFindsTheNearest) {
    const Scene& s = GetParam();
    std::mt19937_64 rng(7);
    std::vector<BvhPrim> prims = makeScene(s, 1500, rng);
    const std::vector<BvhPrim> boxes = prims; // by id
    Bvh bvh = Bvh::build(prims, 4);
    QuadBvh quad(bvh);
    const double limits[][2] = {{0.0, INFINITY}, {-INFINITY, INFINITY}, {0.0, 1.0}};
    for (int r = 0; r < 400; ++r) {
        RayCase rc = makeRay(r, s, boxes, rng);
        BvhRay ray(rc.origin, rc.dir);
        for (const auto& limit : limits) {
            std::vector<char> visited(boxes.size(), 0);
            double tMax = limit[1];
            quad.traverse(ray, limit[0], tMax,
                          [&](std::uint32_t first, std::uint32_t count, double&) {
                              for (std::uint32_t i = first; i < first + count; ++i)
                                  visited[bvh.order()[i]] = 1;
                          });
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                double t;
                if (ray.hits(boxes[i].box, limit[0], limit[1], t)) {
                    ASSERT_TRUE(visited[i])
                        << s.name << ", ray " << r << " (kind " << r % 8 << ") over [" << limit[0]
                        << ", " << limit[1] << "] skipped box " << i;
                }
            }
        }

        // Nearest box entry with a limit that shrinks on each find.
        double nearest = INFINITY;
        for (const BvhPrim& p : boxes) {
            double t;
            if (ray.hits(p.box, 0.0, INFINITY, t))
                nearest = std::min(nearest, t);
        }
        double best = INFINITY, tMax = INFINITY;
        quad.traverse(ray, 0.0, tMax, [&](std::uint32_t first, std::uint32_t count, double& lim) {
            for (std::uint32_t i = first; i < first + count; ++i) {
                double t;
                if (ray.hits(boxes[bvh.order()[i]].box, 0.0, lim, t) && t < best)
                    best = lim = t;
            }
        });
        ASSERT_EQ(best, nearest) << s.name << ", ray " << r << " (kind " << r % 8 << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, QuadBvhWalk, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(FloatRounding, StaysOnItsSide) {
    const double values[] = {0.1,      -0.1,      1.0 / 3.0, 1e-40,   -1e-40, 1e-50,
                             -1e-50,   3.5e38,    -3.5e38,   1e300,   -1e300, 0.0,
                             INFINITY, -INFINITY, FLT_MAX,   -FLT_MAX};
    for (double v : values) {
        EXPECT_GE(static_cast<double>(floatUp(v)), v) << v;
        EXPECT_LE(static_cast<double>(floatDown(v)), v) << v;
        // The nearest such float: one step back crosses v.
        if (std::fabs(v) <= FLT_MAX) {
            EXPECT_LT(static_cast<double>(std::nextafter(floatUp(v), -INFINITY)), v) << v;
            EXPECT_GT(static_cast<double>(std::nextafter(floatDown(v), INFINITY)), v) << v;
        }
    }
    EXPECT_TRUE(std::isnan(floatUp(NAN)));
    EXPECT_TRUE(std::isnan(floatDown(NAN)));
}

} // namespace
} // namespace OSTREL::detail
