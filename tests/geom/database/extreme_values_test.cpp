// Shots through the public handle at values near the ends of double range: vertices beyond the
// range of float, rays from 1e308, directions whose squares overflow or underflow, subnormal
// triangles, matrices of extreme scale. Each case pins the answer it must give, and the full shot
// and the nearest-hit shot must agree on the nearest interval. Every shot ends and computes only
// with defined values, which the sanitizer builds check.
#include "load_test_db.h"
#include "public_shots.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using ostrel_test::TempDir;
using ostrel_test::TestDb;
namespace fmt = OSTREL::format;

using ostrel_test::shootAll;
using ostrel_test::ShotInterval;

double length(const OSTREL::Vector3D& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Octahedron of radius 12 around the origin; `top` replaces its +z apex.
std::vector<double> octahedron(double top) {
    return {12, 0, 0, -12, 0, 0, 0, 12, 0, 0, -12, 0, 0, 0, top, 0, 0, -12};
}
const std::vector<std::uint32_t> octahedronFaces = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4,
                                                    2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};

std::string writeFarApexGem(const TempDir& dir, double top) {
    std::string path = dir.file("far.g");
    TestDb db(path);
    db.meshObject("gem", octahedron(top), octahedronFaces, "#ffffff");
    return path;
}

// Vertices beyond the range of float: the mesh's tree is built (its bucket index stays a number)
// and its box spans the far vertex.
TEST(ExtremeValues, MeshWithAVertexBeyondFloatRangeBuildsItsTree) {
    TempDir dir;
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(writeFarApexGem(dir, 1.0601082388670306e+74).c_str()))
        << db.LastError();
    db.Select("gem");
    EXPECT_EQ(db.BoundingBoxMaxima().z, 1.0601082388670306e+74);
    EXPECT_EQ(db.BoundingBoxMinima().z, -12.0);
    for (int flags : {0, 1}) {
        std::vector<ShotInterval> hits = shootAll(db, {0.5, 0.5, 2e74}, {0, 0, -1}, flags);
        ASSERT_LE(hits.size(), 1u);
        for (const ShotInterval& h : hits)
            EXPECT_LE(h.tIn, h.tOut);
    }
}

// A mesh with a coordinate beyond the range of float (about 3.4e38) is hit like the same mesh
// with its apex at 1e30. Down past the apex at (0.5, 0.5) the ray enters the upper half near
// z = 11/12 of the apex height and leaves the lower half at z = -11.
TEST(ExtremeValues, MeshWithAVertexBeyondFloatRangeIsHit) {
    for (double top : {1e30, 1e39, 1.0601082388670306e+74}) {
        SCOPED_TRACE(testing::Message() << "apex at " << top);
        TempDir dir;
        OSTREL::ConstDatabase db;
        ASSERT_TRUE(db.LoadFile(writeFarApexGem(dir, top).c_str())) << db.LastError();
        db.Select("gem");
        std::vector<ShotInterval> hits = shootAll(db, {0.5, 0.5, 2 * top}, {0, 0, -1});
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_NEAR(hits[0].tOut, 2 * top + 11, 1e-9 * top);
    }
}

// A ray that starts inside a half-space, or enters it, and runs along, away from or into it
// stays inside for good: one interval to infinity, whatever the size of its direction or of the
// half-space's normal. Directions whose squared length overflows or underflows, and a normal whose
// components' squares underflow, still give unit normals and numbers for distances; the face
// where the interval begins faces back along the ray.
struct HalfspaceCase {
    const char* name;
    fmt::Halfspace space;
    OSTREL::Vector3D origin, direction;
    double tIn;
    bool checkNormal; // the entry normal is `normalIn`
    OSTREL::Vector3D normalIn;
};

void PrintTo(const HalfspaceCase& c, std::ostream* os) {
    *os << c.name;
}

const fmt::Halfspace kFloor = {{0, 0, 1}, 0};

const HalfspaceCase halfspaceCases[] = {
    {"down_by_9e192", kFloor, {0, 0, -5}, {0, 0, -9.1605253110677717e+192}, 0, false, {}},
    {"along_by_dbl_max", kFloor, {0, 0, -5}, {1.7976931348623157e+308, 0, -1}, 0, false, {}},
    {"diagonal_by_6e286", kFloor, {0, 0, -5}, {6.5e286, 6.5e286, -6.5e286}, 0, false, {}},
    {"diagonal_by_dbl_max",
     kFloor,
     {0, 0, -5},
     {1.7976931348623157e+308, 1.7976931348623157e+308, -1.7976931348623157e+308},
     0,
     false,
     {}},
    {"along_by_the_least_subnormal",
     kFloor,
     {0, 0, -5},
     {4.9406564584124654e-324, 0, 0},
     0,
     false,
     {}},
    {"diagonal_by_a_1e_minus_200", kFloor, {0, 0, -5}, {1e-200, -1e-200, -1e-300}, 0, false, {}},
    {"down_by_one", kFloor, {0, 0, -5}, {0, 0, -1}, 0, false, {}},
    {"tiny_normal", {{0, 3e-161, 4e-161}, 0}, {0, 0, 10}, {0, 0, -1}, 10, true, {0, 0.6, 0.8}},
};

class HalfspaceShots : public ::testing::TestWithParam<HalfspaceCase> {};

TEST_P(HalfspaceShots, GiveOneIntervalWithUnitNormals) {
    const HalfspaceCase& c = GetParam();
    TempDir dir;
    std::string path = dir.file("halfspace.g");
    {
        TestDb db(path);
        db.writer().addPrimitive("space", c.space, "#808080");
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    db.Select("space");
    const OSTREL::Vector3D& d = c.direction;
    for (int flags : {0, 1}) {
        SCOPED_TRACE(flags == 0 ? "full shot" : "nearest hit");
        std::vector<ShotInterval> hits = shootAll(db, c.origin, d, flags);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].tIn, c.tIn);
        EXPECT_EQ(hits[0].tOut, INFINITY);
        EXPECT_NEAR(length(hits[0].nIn), 1.0, 1e-12);
        EXPECT_NEAR(length(hits[0].nOut), 1.0, 1e-12);
        EXPECT_LT(hits[0].nIn.x * d.x + hits[0].nIn.y * d.y + hits[0].nIn.z * d.z, 0.0);
        if (c.checkNormal) {
            EXPECT_NEAR(hits[0].nIn.x, c.normalIn.x, 1e-12);
            EXPECT_NEAR(hits[0].nIn.y, c.normalIn.y, 1e-12);
            EXPECT_NEAR(hits[0].nIn.z, c.normalIn.z, 1e-12);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ExtremeValues, HalfspaceShots, ::testing::ValuesIn(halfspaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both shots along one ray: the full shot's intervals and the nearest-hit shot's one interval.
// The nearest-hit shot gives the full shot's first interval to the bit, or nothing when the
// full shot gives nothing, and no end lies at an infinite or undefined distance.
struct Span {
    double lo, hi;
    bool holds(double v) const { return v >= lo && v <= hi; }
};
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Span kAny = {-kInf, kInf};

Span around(double v, double tolerance) {
    return {v - tolerance, v + tolerance};
}

struct AgreementCase {
    const char* name;
    std::function<void(TestDb&)> write;
    const char* select;
    OSTREL::Vector3D origin, direction;
    std::size_t least, most; // intervals of the full shot
    Span firstIn = kAny;     // of the first interval, when there is one
    Span firstOut = kAny;
};

void PrintTo(const AgreementCase& c, std::ostream* os) {
    *os << c.name;
}

// The twelve triangles of a cube whose vertex i has x, y, z from bits 0, 1, 2, wound outwards.
const std::vector<std::uint32_t> closedCubeFaces = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6,
                                                    0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3,
                                                    0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};

// A square open sheet at z = 60.
void writeSheet(TestDb& db) {
    db.meshObject("sheet", {-20, -20, 60, 20, -20, 60, 20, 20, 60, -20, 20, 60}, {0, 1, 2, 0, 2, 3},
                  "#ff00ff");
}

// The closed tetrahedron of the unit axes scaled by 10.
void writeTet(TestDb& db) {
    db.meshObject("tet", {0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10},
                  {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}, "#00ffff");
}

// A unit cube with three vertices flung out to 1e150..1e252: its span is beyond the range of
// its clustering tolerance.
void writeFlungCube(TestDb& db) {
    db.meshObject("mesh",
                  {0.0,
                   0.0,
                   0.0,
                   1.0,
                   0.0,
                   0.0,
                   0.0,
                   1.0,
                   0.0,
                   1.0,
                   2.0672473870704293e+161,
                   9.094923214030375e+223,
                   3.981750978287833e+150,
                   4.901021902769e+252,
                   9.302280548951967e+242,
                   1.677515495284472e+243,
                   3.4e-322,
                   3.230571746826172e-05,
                   0.0,
                   1.0,
                   1.0,
                   1.0,
                   1.0,
                   1.0},
                  closedCubeFaces, "#808080");
}

// A unit cube with subnormal slivers along the edges at the origin.
void writeSliverCube(TestDb& db) {
    db.meshObject("mesh",
                  {0.0,
                   0.0,
                   0.0,
                   1.0,
                   6.1091060614455e-310,
                   0.0,
                   0.0,
                   0.0,
                   1.35675105885e-312,
                   0.0,
                   1.35675105885e-312,
                   0.0,
                   0.0,
                   0.0,
                   1.0,
                   1.0,
                   0.0,
                   2.3283064365386963e-10,
                   0.0,
                   1.0,
                   1.0,
                   1.0,
                   1.0000009275972843,
                   1.0},
                  closedCubeFaces, "#808080");
}

// A lattice of 6 x 6 bitten spheres (and three small tetrahedra) in the z = 0 plane.
void writeLattice(TestDb& db) {
    fmt::Writer& w = db.writer();
    w.addPrimitive("pea", fmt::Sphere{{0.5, 0.5, 0}, 0.45}, "#55aa00");
    w.addPrimitive("bite", fmt::Box{{0.6, 0.6, -1}, {1, 1, 0.1}});
    w.addGroup("notch");
    db.meshObject("tet", {0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10},
                  {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}, "#00ffff");
    w.addGroup("lattice", "#aaaa00");
    w.addMember("notch", 0, fmt::Op::Union, "pea");
    w.addMember("notch", 1, fmt::Op::Subtract, "bite");
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            const bool tet = (i * 6 + j) % 11 == 5;
            const double s = tet ? 0.08 : 1;
            w.addMember(
                "lattice", i * 6 + j, fmt::Op::Union, tet ? "tet" : "notch",
                fmt::Matrix{s, 0, 0, double(i), 0, s, 0, double(j), 0, 0, s, 0, 0, 0, 0, 1});
        }
    }
}

// An open octahedral mesh "gem" with extreme vertices, and a group "close-up" that places it
// under a rotation and scale.
void writePlacedGem(TestDb& db, const std::vector<double>& vertices,
                    const std::vector<std::uint32_t>& triangles, const fmt::Matrix& matrix) {
    db.meshObject("gem", vertices, triangles, "#c040c0");
    db.group("close-up");
    db.writer().addMember("close-up", 1, fmt::Op::Union, "gem", matrix);
}

// A vertex a hair from the ray's origin: the crossings there form a cluster that begins before
// the shots' tolerance and ends after it.
void writeGemAtTheOrigin(TestDb& db) {
    writePlacedGem(db,
                   {12.0, 1.877987e-317, 0.0, -1.5146129380243427e-28, 0.0, 0.0, 0.0, 12.0, 0.0,
                    0.0, -12.000000000114142, 0.0, 0.0, 0.0, 12.0, 4.435390561848661e-193,
                    2.87927e-319, -12.0},
                   {0, 2, 4, 0, 1, 4, 1, 3, 4, 2, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5},
                   {1.068988406747, -2.5, 1.48099066363, 0, 2.349231551965, 4.330127018922,
                    0.855050358314, 0, -1.710100716628, 0, 4.69846310393, 0, 0, 0, 0, 1});
}

// A sliver 7e18 long and 24 wide.
void writeLongSliver(TestDb& db) {
    writePlacedGem(db,
                   {12.0, 3.4766779039175e-310, 0.0, 6.917529027641082e+18, 0.0, 0.0, 0.0, 12.0,
                    0.0, 0.0, -12.000857992033344, 0.0, 0.0, 0.0, 12.0, 0.0, 0.0, -12.0},
                   {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 3, 3, 1, 5, 0, 3, 5},
                   {1.068988406747, -2.5, 1.48099066363, 0, 2.349231551965, 4.330127058922,
                    0.855050358314, 0, -1.710100716628, 0, 4.69846310394, 0, 0, 0, 0, 1});
}

const AgreementCase agreementCases[] = {
    // The sheet far behind a ray from 1e308: its crossing's distance and tolerance are beyond
    // range, and the shot still ends. Ahead of a ray from -1e308 it is met at most once.
    {"open_sheet_behind_a_ray_from_1e308",
     writeSheet,
     "sheet",
     {3.2186704024134878e-57, -1.2236179670199889e-230, 1e308},
     {2.1054452444903087e-314, 0, 40},
     0,
     0},
    {"open_sheet_ahead_of_a_ray_from_minus_1e308",
     writeSheet,
     "sheet",
     {0, 0, -1e308},
     {0, 0, 40},
     0,
     1},
    // The closed tetrahedron ahead of a ray from -DBL_MAX: the search for the next odd cluster of
    // crossings ends. From an ordinary distance the same line meets it from y = 0 to y = 7.
    {"closed_mesh_ahead_of_a_ray_from_minus_dbl_max",
     writeTet,
     "tet",
     {2, -DBL_MAX, 1},
     {0, 1, 0},
     0,
     1},
    {"closed_mesh_ahead_of_a_ray_from_100",
     writeTet,
     "tet",
     {2, -100, 1},
     {0, 1, 0},
     1,
     1,
     around(100, 1e-9),
     around(107, 1e-9)},
    // Along the flung cube's edge from (0, 0, 0) to (1, 0, 0): whether that touches or enters is
    // the crossing test's to decide, but nothing lies at an infinite distance.
    {"mesh_spanning_most_of_double_range_along_an_edge",
     writeFlungCube,
     "mesh",
     {-4.9010219027690001e+252, 0, 0},
     {1, 0, 0},
     0,
     1},
    // Along the edge where subnormal slivers touch a face, and through that face: in at x = 0,
    // out through a slanted face beyond x = 1.
    {"subnormal_slivers_along_an_edge",
     writeSliverCube,
     "mesh",
     {-1.0000009275972843, 0, 0},
     {1, 0, 0},
     0,
     1},
    {"subnormal_slivers_beside_a_face",
     writeSliverCube,
     "mesh",
     {-1.0000009275972843, 0.5, 0.5},
     {1, 0, 0},
     1,
     1,
     around(1.0000009275972843, 1e-12),
     {std::nextafter(2.0, kInf), kInf}},
    // From 8.2e15 away with a direction of two tiny normal numbers, a sphere is thinner than the
    // rounding of t: two spheres of the row the ray runs along come out as intervals of no
    // length, and the nearest is the first of them.
    {"far_ray_through_a_lattice",
     writeLattice,
     "lattice",
     {-8206407924792678, 1, 0},
     {2.9777933493070939e-288, 9.1210506869192158e-304, 0},
     2,
     2},
    // A cluster of crossings across the origin's tolerance lies at the origin for both shots;
    // the gem's far side is the one interval.
    {"open_mesh_cluster_across_the_origin_tolerance",
     writeGemAtTheOrigin,
     "close-up",
     {1.4267698134062812e-10, -2.4712321078368404e-10, 0},
     {0.2, 0.7, -0.1},
     1,
     1,
     around(40.18337902702077, 1e-9)},
    // A ray from 1e19 that passes the sliver far outside its box, within the rounding of the
    // crossing test's sheared coordinates: the crossing lies where the ray comes to the box,
    // behind the origin, for both shots. A ray that meets the sliver from 1e11 below its plane
    // (the shots' tolerance at an origin of 1e18 is 1e9) still does.
    {"sliver_passed_within_rounding_far_from_its_box",
     writeLongSliver,
     "close-up",
     {3.697379166942082e+18, 8.1254387266840986e+18, -5.9148356737320028e+18},
     {0.2, 0.7, -0.1},
     0,
     0},
    {"sliver_met_from_below_its_plane",
     writeLongSliver,
     "gem",
     {1e18, 0.5, -1e11},
     {0, 0, 1},
     1,
     1000,
     around(1e11, 1e3)},
};

class ShotsAgree : public ::testing::TestWithParam<AgreementCase> {
protected:
    TempDir dir;
    OSTREL::ConstDatabase db;
};

TEST_P(ShotsAgree, OnTheNearestInterval) {
    const AgreementCase& c = GetParam();
    const std::string path = dir.file("case.g");
    {
        TestDb file(path);
        c.write(file);
    }
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    db.Select(c.select);
    const std::vector<ShotInterval> all = shootAll(db, c.origin, c.direction);
    const std::vector<ShotInterval> nearest =
        shootAll(db, c.origin, c.direction, OSTREL::ConstDatabase::NearestOnly);
    EXPECT_GE(all.size(), c.least);
    EXPECT_LE(all.size(), c.most);
    ASSERT_EQ(nearest.size(), std::min<std::size_t>(all.size(), 1));
    for (const ShotInterval& h : all)
        EXPECT_TRUE(std::isfinite(h.tIn) && std::isfinite(h.tOut)) << h.tIn << " " << h.tOut;
    if (all.empty())
        return;
    EXPECT_EQ(nearest[0].tIn, all[0].tIn);
    EXPECT_EQ(nearest[0].tOut, all[0].tOut);
    EXPECT_TRUE(c.firstIn.holds(all[0].tIn)) << all[0].tIn;
    EXPECT_TRUE(c.firstOut.holds(all[0].tOut)) << all[0].tOut;
}

INSTANTIATE_TEST_SUITE_P(ExtremeValues, ShotsAgree, ::testing::ValuesIn(agreementCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// A member of a large union that is one torus cut by, or joined to, another comes out in up to
// four pieces along a ray through both tubes; both shots give every piece (the nearest-hit query
// has room for more than two). Nine such rings in a row along x.
TEST(ExtremeValues, RingsOfTwoToriInALargeUnionGiveAllTheirPieces) {
    struct Case {
        const char* label;
        fmt::Op op;
        fmt::Torus second;
        double pieces[4][2]; // the ring's intervals along x through its centre
    };
    const Case cases[] = {
        {"cut by a thin torus",
         fmt::Op::Subtract,
         {{0, 0, 0}, {0, 0, 1}, 2, 0.1},
         {{-2.5, -2.1}, {-1.9, -1.5}, {1.5, 1.9}, {2.1, 2.5}}},
        {"joined to a wider torus",
         fmt::Op::Union,
         {{0, 0, 0}, {0, 0, 1}, 4, 0.5},
         {{-4.5, -3.5}, {-2.5, -1.5}, {1.5, 2.5}, {3.5, 4.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string path = dir.file("rings.g");
        {
            TestDb db(path);
            fmt::Writer& w = db.writer();
            w.addPrimitive("tube", fmt::Torus{{0, 0, 0}, {0, 0, 1}, 2, 0.5}, "#ff8000");
            w.addPrimitive("second", c.second);
            w.addGroup("ring");
            w.addMember("ring", 0, fmt::Op::Union, "tube");
            w.addMember("ring", 1, c.op, "second");
            w.addGroup("row");
            for (int i = 0; i < 9; ++i)
                w.addMember("row", i, fmt::Op::Union, "ring",
                            fmt::Matrix{1, 0, 0, 20.0 * i, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        }
        OSTREL::ConstDatabase db;
        ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
        db.Select("row");
        std::vector<ShotInterval> all = shootAll(db, {-10, 0, 0}, {1, 0, 0});
        ASSERT_EQ(all.size(), 36u);
        for (int i = 0; i < 9; ++i)
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(all[4 * i + k].tIn, 10 + 20 * i + c.pieces[k][0], 1e-9);
                EXPECT_NEAR(all[4 * i + k].tOut, 10 + 20 * i + c.pieces[k][1], 1e-9);
            }
        // From the gap before each piece of the fourth ring, the nearest hit is that piece.
        for (int k = 0; k < 4; ++k) {
            double before =
                k == 0 ? c.pieces[0][0] - 1 : 0.5 * (c.pieces[k - 1][1] + c.pieces[k][0]);
            double x = 60 + before;
            std::vector<ShotInterval> nearest =
                shootAll(db, {x, 0, 0}, {1, 0, 0}, OSTREL::ConstDatabase::NearestOnly);
            ASSERT_EQ(nearest.size(), 1u) << "piece " << k;
            EXPECT_NEAR(nearest[0].tIn, 60 + c.pieces[k][0] - x, 1e-9) << "piece " << k;
            EXPECT_NEAR(nearest[0].tOut, 60 + c.pieces[k][1] - x, 1e-9) << "piece " << k;
        }
    }
}

// Member matrices that are each well within range can multiply to a scale of 1e270 or 1e-270:
// the leaf's inverse (whose determinant, 1e810, is beyond range), its box (whose squares of
// 1e-270 underflow) and the solvers' work on a direction of length 1e-270 all keep their
// numbers, so a far ray at a huge object meets it with either shot, at finite distances.
TEST(ExtremeValues, ObjectsUnderMatricesOfExtremeScale) {
    TempDir dir;
    std::string path = dir.file("scales.g");
    const double step = 1e90; // three levels: 1e270, or 1e-270 with the inverse steps
    auto scaling = [](double s) {
        return fmt::Matrix{s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
    };
    {
        TestDb db(path);
        fmt::Writer& w = db.writer();
        w.addPrimitive("ball", fmt::Sphere{{0, 0, 0}, 1}, "#ffffff");
        w.addPrimitive("ring", fmt::Torus{{0, 0, 0}, {0, 0, 1}, 2, 0.5}, "#ffffff");
        db.meshObject("gem", octahedron(12), octahedronFaces, "#ffffff");
        for (const char* leaf : {"ball", "ring", "gem"}) {
            for (const char* way : {"big", "small"}) {
                std::string child = leaf;
                for (int level = 1; level <= 3; ++level) {
                    std::string g = std::string(way) + "-" + leaf + std::to_string(level);
                    w.addGroup(g);
                    w.addMember(g, 0, fmt::Op::Union, child,
                                scaling(way[0] == 'b' ? step : 1 / step));
                    child = g;
                }
            }
        }
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();

    // Entry and exit along +x through the centre, in units of the leaf's own size.
    struct Leaf {
        const char* name;
        double in, out, box, normalX;
    };
    // The ray meets the octahedron at a vertex, where each face's normal has x = -1/sqrt(3).
    const Leaf leaves[] = {{"ball", -1, 1, 1, -1},
                           {"ring", -2.5, -1.5, 2.5, -1},
                           {"gem", -12, 12, 12, -1 / std::sqrt(3.0)}};
    for (const Leaf& leaf : leaves) {
        for (double scale : {1e270, 1e-270}) {
            std::string top = std::string(scale > 1 ? "big-" : "small-") + leaf.name + "3";
            SCOPED_TRACE(top);
            db.UnSelectAll();
            db.Select(top.c_str());
            EXPECT_NEAR(db.BoundingBoxMaxima().x, leaf.box * scale, 1e-9 * leaf.box * scale);
            EXPECT_NEAR(db.BoundingBoxMinima().y, -leaf.box * scale, 1e-9 * leaf.box * scale);
            if (scale < 1)
                continue; // smaller than the shots' tolerance of 1e-9 from the origin
            const OSTREL::Vector3D origin(-20 * scale, 0, 0);
            std::vector<ShotInterval> all = shootAll(db, origin, {1, 0, 0});
            std::vector<ShotInterval> nearest =
                shootAll(db, origin, {1, 0, 0}, OSTREL::ConstDatabase::NearestOnly);
            ASSERT_FALSE(all.empty());
            ASSERT_EQ(nearest.size(), 1u);
            EXPECT_NEAR(all[0].tIn, (20 + leaf.in) * scale, 1e-9 * 20 * scale);
            EXPECT_NEAR(all[0].tOut, (20 + leaf.out) * scale, 1e-9 * 20 * scale);
            EXPECT_NEAR(nearest[0].tIn, all[0].tIn, 1e-9 * 20 * scale);
            EXPECT_NEAR(nearest[0].tOut, all[0].tOut, 1e-9 * 20 * scale);
            EXPECT_NEAR(all[0].nIn.x, leaf.normalX, 1e-9);
        }
    }
}

// A matrix whose determinant is beyond double range (scale 1e150: 1e450; scale 1e-150:
// 1e-450) is far from singular and loads; one that is singular is refused as singular, by the
// writer as by the reader.
TEST(ExtremeValues, MatricesOfExtremeScaleAreSingularOnlyWhenTheyAre) {
    struct Case {
        fmt::Matrix matrix;
        bool loads;
    };
    const Case cases[] = {
        {{1e150, 0, 0, 0, 0, 1e150, 0, 0, 0, 0, 1e150, 0, 0, 0, 0, 1}, true},
        {{1e-150, 0, 0, 0, 0, 1e-150, 0, 0, 0, 0, 1e-150, 0, 0, 0, 0, 1}, true},
        {{1e150, 0, 0, 0, 0, 1e150, 0, 0, 0, 0, 1e145, 0, 0, 0, 0, 1}, true},
        {{1e150, 0, 0, 0, 0, 1e150, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {{1e150, 1e150, 0, 0, 1e150, 1e150, 0, 0, 0, 0, 1e150, 0, 0, 0, 0, 1}, false},
        {{1e150, 0, 0, 0, 0, 1e150, 0, 0, 0, 0, 1e120, 0, 0, 0, 0, 1}, false}, // det / s^3 = 1e-30
    };
    for (const Case& c : cases) {
        std::string text = "[";
        for (double v : c.matrix) {
            char number[32];
            std::snprintf(number, sizeof number, "%.17g", v);
            text += (text.size() > 1 ? "," : "") + std::string(number);
        }
        text += "]";
        SCOPED_TRACE(text);
        TempDir dir;
        std::string path = dir.file("one.g");
        {
            TestDb db(path);
            db.sphere("ball", 1, "#ffffff");
            db.group("placed");
            try {
                db.writer().addMember("placed", 0, fmt::Op::Union, "ball", c.matrix);
                EXPECT_TRUE(c.loads) << "the writer took a singular matrix";
            } catch (const fmt::WriteError& e) {
                EXPECT_FALSE(c.loads) << e.what();
                EXPECT_NE(std::string(e.what()).find("singular"), std::string::npos) << e.what();
                // A raw row: the reader's verdict on the matrix the writer refused.
                db.member("placed", 0, "union", "ball", text);
            }
        }
        OSTREL::ConstDatabase db;
        ASSERT_EQ(db.LoadFile(path.c_str()), c.loads) << db.LastError();
        if (!c.loads) {
            EXPECT_NE(std::string(db.LastError()).find("singular"), std::string::npos)
                << db.LastError();
            continue;
        }
        db.Select("placed");
        double s = db.BoundingBoxMaxima().x;
        EXPECT_GT(s, 0.0);
        if (s < 1.0)
            continue; // smaller than the shots' tolerance of 1e-9 from the origin
        std::vector<ShotInterval> hits = shootAll(db, {-3 * s, 0, 0}, {1, 0, 0});
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_NEAR(hits[0].tIn, 2 * s, 1e-9 * s);
    }
}
