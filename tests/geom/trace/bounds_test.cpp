// Selection boxes: exact per primitive under rotation and non-uniform scale (checked against
// dense samples of the surface), conservative for booleans, and the empty and unbounded cases.
#include "mesh_test_shapes.h"
#include "trace_scene_test.h"

#include <gtest/gtest.h>

#include <functional>

namespace OSTREL::detail::testing {
namespace {

using P = SceneBuilder;

// Pairs a primitive with an independent description of its surface: make adds the object to the
// builder and returns its index, while surface computes points by hand, so the two agree only if
// the bounds are right.
struct BoundsCase {
    const char* name;
    std::function<std::uint32_t(SceneBuilder&)> make;
    // Points on the object's surface (object frame), dense enough to reach each extreme.
    std::function<std::vector<Vec3>()> surface;
};

// Needs u and v to be perpendicular unit vectors. Neighbouring points are 2 pi / n apart, so an
// extreme is missed by at most r (1 - cos(pi / n)), about 1.2e-6 for r = 1 and n = 2000.
std::vector<Vec3> circle(Vec3 c, Vec3 u, Vec3 v, double r, int n = 2000) {
    std::vector<Vec3> pts;
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * i / n;
        pts.push_back(c + r * std::cos(a) * u + r * std::sin(a) * v);
    }
    return pts;
}

// Completes a non-zero axis to a perpendicular unit frame. The helper axis is switched at 0.6 so
// that it is never nearly parallel to w: the cross product being normalized has a length of at
// least 0.6 either way.
void frame(Vec3 axis, Vec3& u, Vec3& v) {
    Vec3 w = normalized(axis);
    u = normalized(cross(std::fabs(w.x) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0}, w));
    v = cross(w, u);
}

std::vector<BoundsCase> boundsCases() {
    return {
        {"sphere",
         [](SceneBuilder& b) {
             return b.sphere("o", {1, 2, 3}, 1.5);
         },
         [] {
             std::vector<Vec3> p;
             for (int i = 0; i <= 400; ++i)
                 for (Vec3 q : circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.0, 400)) {
                     // t runs from pole to pole, both included. Step 200 is the equator, where the
                     // 400-point circle has points on the x and y axes, so the unplaced sphere's
                     // six extremes are sampled up to rounding.
                     double t = M_PI * i / 400;
                     p.push_back(Vec3{1, 2, 3} +
                                 1.5 * Vec3{q.x * std::sin(t), q.y * std::sin(t), std::cos(t)});
                 }
             return p;
         }},
        {"ellipsoid",
         [](SceneBuilder& b) {
             return b.ellipsoid("o", {0, 1, 0}, {1, 2, 3});
         },
         [] {
             std::vector<Vec3> p;
             for (int i = 0; i <= 400; ++i)
                 for (Vec3 q : circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.0, 400)) {
                     double t = M_PI * i / 400;
                     p.push_back(
                         Vec3{q.x * std::sin(t), 1 + 2 * q.y * std::sin(t), 3 * std::cos(t)});
                 }
             return p;
         }},
        {"box",
         [](SceneBuilder& b) {
             return b.box("o", {-1, 0, 2}, {1, 3, 2.5});
         },
         [] {
             std::vector<Vec3> p;
             // The bits of i pick the corner: 5 gives (1, 0, 2.5). Corners are enough, because a
             // linear function on a box peaks at one, whatever the matrix.
             for (int i = 0; i < 8; ++i)
                 p.push_back({(i & 1) ? 1.0 : -1.0, (i & 2) ? 3.0 : 0.0, (i & 4) ? 2.5 : 2.0});
             return p;
         }},
        {"cylinder",
         [](SceneBuilder& b) {
             return b.cylinder("o", {0, 0, 0}, {1, 2, 3}, 0.5);
         },
         [] {
             // The solid is the convex hull of its two rims, so no point of the side reaches
             // further than they do, even after an affine map.
             Vec3 u, v;
             frame({1, 2, 3}, u, v);
             auto p = circle({0, 0, 0}, u, v, 0.5);
             auto q = circle({1, 2, 3}, u, v, 0.5);
             p.insert(p.end(), q.begin(), q.end());
             return p;
         }},
        {"cone",
         [](SceneBuilder& b) {
             return b.cone("o", {1, 0, 0}, {0, 3, 1}, 1.0, 0.0);
         },
         [] {
             Vec3 u, v;
             frame({0, 3, 1}, u, v);
             auto p = circle({1, 0, 0}, u, v, 1.0);
             // The apex is the base centre plus the axis vector, (1, 0, 0) + (0, 3, 1); the end
             // radius of 0 leaves no second rim.
             p.push_back({1, 3, 1});
             return p;
         }},
        {"torus",
         [](SceneBuilder& b) {
             return b.torus("o", {0, 0, 1}, {1, 1, 0}, 2, 0.5);
         },
         [] {
             Vec3 u, v, w = normalized(Vec3{1, 1, 0});
             frame(w, u, v);
             std::vector<Vec3> p;
             for (Vec3 c : circle({0, 0, 1}, u, v, 2.0, 1000)) {
                 // out points from the torus centre to the tube's centre; with w it spans the
                 // plane of the tube's cross-section there.
                 Vec3 out = normalized(c - Vec3{0, 0, 1});
                 for (Vec3 q : circle(c, out, w, 0.5, 500))
                     p.push_back(q);
             }
             return p;
         }},
        {"mesh", [](SceneBuilder& b) { return b.mesh("o", octahedronMesh(2)); },
         [] {
             return std::vector<Vec3>{{2, 0, 0},  {-2, 0, 0}, {0, 2, 0},
                                      {0, -2, 0}, {0, 0, 2},  {0, 0, -2}};
         }},
    };
}

class PrimitiveBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(PrimitiveBounds, ExactUnderRotationAndScale) {
    const BoundsCase& c = GetParam();
    SceneBuilder b;
    std::uint32_t o = c.make(b);
    // The rightmost factor acts first: scale, then rotate, then translate. The last placement
    // mirrors x, so its determinant is negative.
    const Affine placements[] = {
        Affine::identity(),
        translate({3, -1, 2}) * rotate({1, -2, 0.5}, 37) * scale({2, 0.5, 1.3}),
        rotate({0, 1, 1}, 71) * scale({-1, 1, 1}),
    };
    std::vector<Vec3> surface = c.surface();
    for (const Affine& m : placements) {
        // The object count in the name keeps the groups of successive placements distinct within
        // the one builder.
        std::uint32_t g =
            b.group("g" + std::to_string(b.scene.objects.size()), {P::part(CsgOp::Union, o, m)});
        Bounds3 box = Selection(b.scene, b.meshes, {g}).bounds();
        Bounds3 sampled;
        for (Vec3 p : surface) {
            // The points are mapped, not an object-frame box: boxing a rotated box would be looser
            // than the surface.
            Vec3 w = m.applyPoint(p);
            for (int a = 0; a < 3; ++a) {
                sampled.lo[a] = std::min(sampled.lo[a], w[a]);
                sampled.hi[a] = std::max(sampled.hi[a], w[a]);
            }
        }
        for (int a = 0; a < 3; ++a) {
            // Contains every surface point, and no more than sampling leaves out.
            EXPECT_LE(box.lo[a], sampled.lo[a] + 1e-12) << a;
            EXPECT_GE(box.hi[a], sampled.hi[a] - 1e-12) << a;
            // The slack covers the gaps between samples. The torus is coarsest, losing about
            // 2.2e-5, or 4.4e-5 under the largest scale of 2.
            EXPECT_NEAR(box.lo[a], sampled.lo[a], 1e-4) << a;
            EXPECT_NEAR(box.hi[a], sampled.hi[a], 1e-4) << a;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PrimitiveBounds, ::testing::ValuesIn(boundsCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Compares exactly, which also works for infinite ends; a difference of two equal infinities would
// be NaN.
void expectBox(const Bounds3& b, Vec3 lo, Vec3 hi) {
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(b.lo[a], lo[a]) << "lo " << a;
        EXPECT_EQ(b.hi[a], hi[a]) << "hi " << a;
    }
}

TEST(BooleanBounds, UnionIntersectSubtractEmptyAndUnbounded) {
    SceneBuilder b;
    auto left = b.box("left", {0, 0, 0}, {2, 2, 2});
    auto right = b.box("right", {1, 1, 1}, {3, 4, 5});
    auto far = b.box("far", {10, 10, 10}, {11, 11, 11});
    // The normal need not have unit length: 2z <= 2 is what gives z <= 1.
    auto below = b.halfspace("below", {0, 0, 2}, 2);   // z <= 1
    auto tilted = b.halfspace("tilted", {1, 1, 0}, 0); // unbounded on x and y
    // The first part is always a union, so op decides only how the second combines with it.
    auto group = [&](const char* name, CsgOp op, std::uint32_t a, std::uint32_t c) {
        return b.group(name, {P::part(CsgOp::Union, a), P::part(op, c)});
    };
    const double inf = INFINITY;
    expectBox(Selection(b.scene, b.meshes, {group("u", CsgOp::Union, left, right)}).bounds(),
              {0, 0, 0}, {3, 4, 5});
    expectBox(Selection(b.scene, b.meshes, {group("i", CsgOp::Intersect, left, right)}).bounds(),
              {1, 1, 1}, {2, 2, 2});
    // Cutting away the corner from (1, 1, 1) leaves points on all six faces of left, so its box is
    // unchanged.
    expectBox(Selection(b.scene, b.meshes, {group("s", CsgOp::Subtract, left, right)}).bounds(),
              {0, 0, 0}, {2, 2, 2});
    expectBox(Selection(b.scene, b.meshes, {left, far}).bounds(), {0, 0, 0}, {11, 11, 11});
    // Disjoint intersection and an empty group: the empty box.
    expectBox(Selection(b.scene, b.meshes, {group("none", CsgOp::Intersect, left, far)}).bounds(),
              {inf, inf, inf}, {-inf, -inf, -inf});
    expectBox(Selection(b.scene, b.meshes, {b.group("empty", {})}).bounds(), {inf, inf, inf},
              {-inf, -inf, -inf});
    expectBox(Selection(b.scene, b.meshes, {}).bounds(), {inf, inf, inf}, {-inf, -inf, -inf});
    // Half-spaces: one bounded side on the axis of the normal, and they clip an intersection.
    expectBox(Selection(b.scene, b.meshes, {below}).bounds(), {-inf, -inf, -inf}, {inf, inf, 1});
    // x + y <= 0 limits no single axis: any x is allowed with a small enough y.
    expectBox(Selection(b.scene, b.meshes, {tilted}).bounds(), {-inf, -inf, -inf}, {inf, inf, inf});
    // right starts at z = 1, just where below ends, so the result is flat in z but not empty.
    expectBox(
        Selection(b.scene, b.meshes, {group("clipped", CsgOp::Intersect, right, below)}).bounds(),
        {1, 1, 1}, {3, 4, 1});
    // Mirroring turns z <= 1 into z >= -1, and the shift by 4 makes it z >= 3: the bounded side
    // changes from hi to lo.
    auto moved =
        b.group("moved", {P::part(CsgOp::Union, below, translate({0, 0, 4}) * scale({1, 1, -1}))});
    expectBox(Selection(b.scene, b.meshes, {moved}).bounds(), {-inf, -inf, 3}, {inf, inf, inf});
    expectBox(Selection(b.scene, b.meshes, {group("open", CsgOp::Union, left, tilted)}).bounds(),
              {-inf, -inf, -inf}, {inf, inf, inf});
}

} // namespace
} // namespace OSTREL::detail::testing
