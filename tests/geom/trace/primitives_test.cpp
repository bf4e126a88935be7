// Analytic intervals and normals of each primitive kind, and rays through member matrices.
#include "mesh_test_shapes.h"
#include "program.h"
#include "shapes.h"
#include "trace_scene_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace OSTREL::detail::testing {
namespace {

// Checks the tracing of single shapes against intervals and normals worked out by hand. A table of
// cases drives one parameterised test: a case builds its shape in a fresh SceneBuilder, a
// Selection of it is shot, and expectHits compares what was recorded. Further tests send rays
// through member matrices, and give directions of extreme length to a torus. Two go below
// Selection: one hands lines with NaN coordinates straight to the interval functions of compiled
// leaves, the other checks the power of two chosen to rescale a direction.
struct Expected {
    double tIn, tOut;
    Vec3 nIn, nOut;
};

// make adds the shape to the builder it is given and returns its object index, which the test then
// selects. The expected distances are in units of dir as written, not of its length: the sphere
// entered 8 away is expected at t = 4 when dir is (0, 0, 2). An empty list means that the ray must
// miss.
struct PrimitiveCase {
    const char* name;
    std::function<std::uint32_t(SceneBuilder&)> make;
    Vec3 origin, dir;
    std::vector<Expected> hits;
};

const double s2 = std::sqrt(0.5);

// The table fixes what happens at boundaries. A ray that starts inside enters at t = 0 with its
// reversed direction as normal, but one that starts on the surface and goes inwards gets the
// surface's own normal. Touching a sphere, a torus or a box edge from outside gives nothing, while
// running within a box face, along a box edge, in a cap plane or in a half-space's plane counts as
// inside. A half-space that is never left has tOut infinite and the ray's direction as exit
// normal.
std::vector<PrimitiveCase> primitiveCases() {
    auto sphere = [](SceneBuilder& b) { return b.sphere("s", {0, 0, 0}, 2); };
    auto unitBox = [](SceneBuilder& b) { return b.box("b", {0, 0, 0}, {1, 1, 1}); };
    auto cyl = [](SceneBuilder& b) { return b.cylinder("c", {0, 0, 0}, {0, 0, 2}, 1); };
    auto cone = [](SceneBuilder& b) { return b.cone("k", {0, 0, 0}, {0, 0, 1}, 1, 0); };
    auto torus = [](SceneBuilder& b) { return b.torus("t", {0, 0, 0}, {0, 0, 5}, 3, 1); };
    // The normal is deliberately not of unit length: 2z <= 2 is the solid z <= 1, so a ray going
    // up from z = -5 leaves it at t = 6.
    auto below = [](SceneBuilder& b) { return b.halfspace("h", {0, 0, 2}, 2); };
    const Vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    // The tube has radius 1, so a line at height h = 1 - 1e-6 cuts it over a half chord of sqrt(1
    // - h^2), about 0.0014. The tube's centres lie at x = -3 and 3, which is t = 7 and 13 from x =
    // -10.
    double g = std::sqrt(1.0 - (1.0 - 1e-6) * (1.0 - 1e-6)); // half chord near the torus top
    return {
        {"sphere", sphere, {0, 0, -10}, Z, {{8, 12, -1.0 * Z, Z}}},
        {"sphere_long_direction", sphere, {0, 0, -10}, {0, 0, 2}, {{4, 6, -1.0 * Z, Z}}},
        {"sphere_tangent", sphere, {2, 0, -10}, Z, {}},
        {"sphere_from_inside", sphere, {0, 0, 0}, Z, {{0, 2, -1.0 * Z, Z}}},
        {"sphere_from_surface",
         sphere,
         {0, 0, -2},
         {0, s2, s2},
         {{0, 2 * std::sqrt(2.0), -1.0 * Z, Y}}},
        {"sphere_leaving_surface", sphere, {0, 0, 2}, Z, {}},
        {"ellipsoid",
         [](SceneBuilder& b) {
             return b.ellipsoid("e", {0, 0, 0}, {1, 2, 3});
         },
         {0, -10, 0},
         Y,
         {{8, 12, -1.0 * Y, Y}}},
        {"box", unitBox, {-1, 0.5, 0.5}, X, {{1, 2, -1.0 * X, X}}},
        {"box_in_face_plane", unitBox, {-1, 0, 0.5}, X, {{1, 2, -1.0 * X, X}}},
        {"box_along_edge", unitBox, {-1, 0, 0}, X, {{1, 2, -1.0 * X, X}}},
        {"box_touching_edge", unitBox, {-1, 1, 0.5}, {1, -1, 0}, {}},
        {"box_from_inside", unitBox, {0.5, 0.5, 0.5}, Z, {{0, 0.5, -1.0 * Z, Z}}},
        {"cylinder_caps", cyl, {0, 0, -5}, Z, {{5, 7, -1.0 * Z, Z}}},
        {"cylinder_side", cyl, {-5, 0, 1}, X, {{4, 6, -1.0 * X, X}}},
        {"cylinder_in_cap_plane", cyl, {-5, 0, 2}, X, {{4, 6, -1.0 * X, X}}},
        {"cylinder_cap_to_side",
         cyl,
         {0, 0, 2.5},
         {s2, 0, -s2},
         {{0.5 * std::sqrt(2.0), std::sqrt(2.0), Z, X}}},
        {"cone_side", cone, {-5, 0, 0.5}, X, {{4.5, 5.5, {-s2, 0, s2}, {s2, 0, s2}}}},
        {"cone_through_apex", cone, {0, 0, -5}, Z, {{5, 6, -1.0 * Z, Z}}},
        {"cone_two_radii",
         [](SceneBuilder& b) {
             // Halfway up, at z = 1, the radius is 1.5, so the ray from y = -10 is inside from 8.5
             // to 11.5. The radius grows by 1 over a height of 2, which tilts the outward normal
             // down, along (2, -1) in radius and z.
             return b.cone("k", {0, 0, 0}, {0, 0, 2}, 1, 2);
         },
         {0, -10, 1},
         Y,
         {{8.5,
           11.5,
           {0, -2 / std::sqrt(5.0), -1 / std::sqrt(5.0)},
           {0, 2 / std::sqrt(5.0), -1 / std::sqrt(5.0)}}}},
        {"torus_equator", torus, {-10, 0, 0}, X, {{6, 8, -1.0 * X, X}, {12, 14, -1.0 * X, X}}},
        {"torus_through_tube", torus, {3, 0, -5}, Z, {{4, 6, -1.0 * Z, Z}}},
        {"torus_tangent_top", torus, {-10, 0, 1}, X, {}},
        {"torus_near_silhouette",
         torus,
         {-10, 0, 1 - 1e-6},
         X,
         {{7 - g, 7 + g, {-g, 0, 1 - 1e-6}, {g, 0, 1 - 1e-6}},
          {13 - g, 13 + g, {-g, 0, 1 - 1e-6}, {g, 0, 1 - 1e-6}}}},
        {"torus_hole", torus, {0, 0, -5}, Z, {}},
        {"halfspace_from_inside", below, {0, 0, -5}, Z, {{0, 6, -1.0 * Z, Z}}},
        {"halfspace_from_outside", below, {0, 0, 5}, -1.0 * Z, {{4, INFINITY, Z, -1.0 * Z}}},
        {"halfspace_parallel_inside", below, {0, 0, 0}, X, {{0, INFINITY, -1.0 * X, X}}},
        {"halfspace_parallel_on_plane", below, {0, 0, 1}, X, {{0, INFINITY, -1.0 * X, X}}},
        {"halfspace_parallel_outside", below, {0, 0, 2}, X, {}},
        {"mesh_cube",
         [](SceneBuilder& b) { return b.mesh("m", cubeMesh(1)); },
         {0.2, 0.3, -5},
         Z,
         {{4, 6, -1.0 * Z, Z}}},
    };
}

void expectNear(Vec3 a, Vec3 b, double tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

void expectHits(const std::vector<RecordedHit>& got, const std::vector<Expected>& want) {
    // A fatal failure here leaves only this helper, not the calling test. It keeps the loop from
    // indexing past the recorded hits.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].tIn, want[i].tIn, 1e-9);
        // The difference of two infinities is NaN, which no tolerance can judge, so an infinite
        // exit is compared exactly.
        if (std::isinf(want[i].tOut))
            EXPECT_EQ(got[i].tOut, want[i].tOut);
        else
            EXPECT_NEAR(got[i].tOut, want[i].tOut, 1e-9);
        // Only the expected normal is normalised, so the table may give any length, while a
        // recorded normal that is not a unit vector fails.
        expectNear(got[i].nIn, normalized(want[i].nIn), 1e-6, "entry normal");
        expectNear(got[i].nOut, normalized(want[i].nOut), 1e-6, "exit normal");
    }
}

void PrintTo(const PrimitiveCase& c, std::ostream* os) {
    *os << c.name;
}

class PrimitiveTest : public ::testing::TestWithParam<PrimitiveCase> {};

TEST_P(PrimitiveTest, IntervalsAndNormals) {
    const PrimitiveCase& c = GetParam();
    SceneBuilder b;
    std::uint32_t o = c.make(b);
    Selection sel(b.scene, b.meshes, {o});
    auto hits = shoot(sel, c.origin, c.dir);
    expectHits(hits, c.hits);
    for (const RecordedHit& h : hits) {
        // The entry point must follow from the direction as the caller gave it: with dir (0, 0, 2)
        // and tIn = 4 the point is 8 along z from the origin.
        expectNear(h.pIn, c.origin + h.tIn * c.dir, 1e-9, "entry point");
        EXPECT_EQ(h.name, b.scene.objects[o].name);
        EXPECT_FALSE(h.hasColor);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PrimitiveTest, ::testing::ValuesIn(primitiveCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The same solids through member matrices: the expected values are worked out in world terms.
// A line with a coordinate that is no number, as a placement that overflows can make one in a
// shape's frame, meets no box and no ball: no interval, not the whole line or a slab of it.
TEST(TracePrimitives, LinesWithNoNumberMeetNothing) {
    const double nan = std::nan("");
    SceneBuilder b;
    const std::uint32_t objects[] = {b.box("b", {0, 0, 0}, {1, 1, 1}), b.sphere("s", {0, 0, 0}, 2)};
    // Only the NaN keeps the first two lines from crossing the box. With x ignored, the first
    // would give t from 5 to 6; with the z slab ignored, the second would give t from -0.5 to 0.5.
    const struct {
        Vec3 origin, dir;
    } lines[] = {
        {{nan, 0.5, -5}, {0, 0, 1}},   // across the box but for x
        {{0.5, 0.5, nan}, {1, 0, 0}},  // along the z slab
        {{nan, nan, nan}, {0, 0, 1}},  // no origin at all
        {{0.5, 0.5, -5}, {nan, 0, 1}}, // a direction that is no number along x
    };
    for (std::uint32_t object : objects) {
        // Compiling the objects gives access to the leaves, so the lines reach the interval
        // functions directly, carried into the leaf's frame by its own point and vector maps.
        const Program program = compileProgram(b.scene, b.meshes, {object});
        for (const Leaf& leaf : program.leaves)
            for (const auto& line : lines) {
                IntervalList out;
                shapeIntervals(leaf.shape, leaf.pointToShape(line.origin),
                               leaf.vectorToShape(line.dir), 0, out);
                EXPECT_TRUE(out.empty())
                    << "kind " << int(leaf.shape.kind) << ", origin " << line.origin.x << " "
                    << line.origin.y << " " << line.origin.z;
                Interval few[kMaxFewIntervals];
                // The variant that fills a fixed array and returns a count must agree with the
                // list variant on these lines.
                EXPECT_EQ(fewShapeIntervals(leaf.shape, leaf.pointToShape(line.origin),
                                            leaf.vectorToShape(line.dir), 0, few),
                          0u);
            }
    }
}

// Expected values are in world terms, so both the ray's way into the shape's frame and the
// normal's way back are checked.
TEST(TraceTransforms, MatricesMoveScaleRotateAndMirror) {
    SceneBuilder b;
    std::uint32_t ball = b.sphere("ball", {0, 0, 0}, 1);
    std::uint32_t cube = b.box("cube", {0, 0, 0}, {1, 1, 1});
    std::uint32_t rod = b.cylinder("rod", {0, 0, 0}, {0, 0, 4}, 1);
    // x^2/4 + y^2 <= 1 around (5, 0, 0).
    std::uint32_t oval = b.group(
        "oval", {SceneBuilder::part(CsgOp::Union, ball, translate({5, 0, 0}) * scale({2, 1, 1}))});
    // The mirror puts the cube at x from -1 to 0. Its determinant is negative, yet the normals
    // must still point outwards: the entry at x = -1 has normal -x.
    std::uint32_t mirrored =
        b.group("mirrored", {SceneBuilder::part(CsgOp::Union, cube, scale({-1, 1, 1}))});
    std::uint32_t lying =
        b.group("lying", {SceneBuilder::part(CsgOp::Union, rod, rotate({0, 1, 0}, 90))});
    // A second level of grouping: the mirrored cube moves to y from 10 to 11, and the place it had
    // before the move must be empty.
    std::uint32_t nested =
        b.group("nested", {SceneBuilder::part(CsgOp::Union, mirrored, translate({0, 10, 0}))});

    {
        Selection sel(b.scene, b.meshes, {oval});
        expectHits(shoot(sel, {-10, 0, 0}, {1, 0, 0}), {{13, 17, {-1, 0, 0}, {1, 0, 0}}});
        // Towards the point (5 + sqrt 2, sqrt(1/2), 0) against the ellipse's true normal.
        Vec3 p{5 + std::sqrt(2.0), s2, 0};
        // The normal is the gradient of x^2/4 + y^2, here along (1, 2). Carrying the ball's normal
        // through the matrix like an ordinary vector would give (2, 1) instead, so uneven scaling
        // shows the mistake.
        Vec3 n = normalized(Vec3{p.x - 5, 4 * p.y, 0});
        auto hits = shoot(sel, p + 3.0 * n, -1.0 * n);
        ASSERT_FALSE(hits.empty());
        EXPECT_NEAR(hits[0].tIn, 3, 1e-9);
        expectNear(hits[0].nIn, n, 1e-9, "scaled normal");
    }
    {
        Selection sel(b.scene, b.meshes, {mirrored});
        expectHits(shoot(sel, {-5, 0.5, 0.5}, {1, 0, 0}), {{4, 5, {-1, 0, 0}, {1, 0, 0}}});
    }
    {
        Selection sel(b.scene, b.meshes, {nested});
        expectHits(shoot(sel, {-0.5, 10.5, -5}, {0, 0, 1}), {{5, 6, {0, 0, -1}, {0, 0, 1}}});
        EXPECT_TRUE(shoot(sel, {-0.5, 0.5, -5}, {0, 0, 1}).empty());
    }
    {
        // The rod now runs along +x from 0 to 4.
        Selection sel(b.scene, b.meshes, {lying});
        expectHits(shoot(sel, {2, 0, -5}, {0, 0, 1}), {{4, 6, {0, 0, -1}, {0, 0, 1}}});
        expectHits(shoot(sel, {-3, 0.5, 0}, {1, 0, 0}), {{3, 7, {-1, 0, 0}, {1, 0, 0}}});
    }
}

// Distances are in units of the caller's direction, however long or short it is.
TEST(TraceRays, DirectionLengthOnlyScalesDistances) {
    SceneBuilder b;
    // A torus is the hardest case for this, as its quartic involves the fourth power of the
    // direction's length: 1e150 would give 1e600, beyond the range of a double.
    Selection sel(b.scene, b.meshes, {b.torus("t", {0, 0, 0}, {0, 0, 1}, 3, 1)});
    for (double len : {1e-150, 1e-7, 3.0, 1e150}) {
        auto hits = shoot(sel, {-10, 0, 0}, {len, 0, 0});
        ASSERT_EQ(hits.size(), 2u) << len;
        // Multiplying by len turns t back into a world distance, so one absolute tolerance serves
        // all four lengths.
        EXPECT_NEAR(hits[0].tIn * len, 6, 1e-9) << len;
        EXPECT_NEAR(hits[1].tOut * len, 14, 1e-9) << len;
        EXPECT_NEAR(hits[0].pIn.x, -4, 1e-9) << len;
        EXPECT_NEAR(hits[0].nIn.x, -1, 1e-9) << len;
    }
}

// Which directions the solvers see rescaled, and by how much: only those whose largest component
// lies outside [2^-64, 2^64], brought into [1, 2) by an exact power of two.
TEST(DirectionScaling, OnlyDirectionsOfExtremeLengthAreRescaled) {
    // k is the exponent expected for d, with 0 for a direction that stays as it is. That includes
    // the zero vector and directions with an infinite or NaN component, even beside one as large
    // as 1e300.
    struct Case {
        Vec3 d;
        int k;
    };
    // The neighbours of the limits, which themselves give 0. Just above 2^64 the exponent is -64,
    // landing just over 1; just below 2^-64 it is 65, landing just under 2. The smallest
    // subnormal, 2^-1074, needs 1074, and 2^1074 is itself no finite double, so scaledBy cannot
    // simply multiply by it.
    const double above = std::nextafter(0x1p64, INFINITY);
    const double below = std::nextafter(0x1p-64, 0.0);
    const Case cases[] = {
        {{1, 0, 0}, 0},
        {{0, -0.5, 3}, 0},
        {{0x1p64, 0, 0}, 0},
        {{0, 0, -0x1p-64}, 0},
        {{above, 1, 0}, -64},
        {{0, below, 0}, 65},
        {{-3e100, 2e100, 0}, -std::ilogb(3e100)},
        {{1e-200, -1e-300, 0}, -std::ilogb(1e-200)},
        {{0, 0, 5e-324}, 1074},
        {{0, 0, 0}, 0},
        {{INFINITY, 1, 0}, 0},
        {{1e300, NAN, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.d.x << ", " << c.d.y << ", " << c.d.z);
        const int k = directionExponent(c.d);
        EXPECT_EQ(k, c.k);
        if (k == 0)
            continue;
        const Vec3 s = scaledBy(c.d, k);
        const double big = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
        EXPECT_GE(big, 1.0);
        EXPECT_LT(big, 2.0);
    }
}

} // namespace
} // namespace OSTREL::detail::testing
