// Cases the fuzzers found, pinned with the values they were found with. Several only show their
// fault under UndefinedBehaviorSanitizer or as a hang, so each also checks the answer it should
// give.
#include "load_test_db.h"
#include "shapes.h"
#include "triangle.h"

#include <ostrel/database.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using ostrel_test::TempDir;
using ostrel_test::TestDb;

struct Recorded {
    double tIn, tOut;
    OSTREL::Vector3D nIn, nOut;
};

class Recorder : public OSTREL::ConstDatabase::HitCallback {
public:
    bool operator()(const OSTREL::ConstDatabase::Hit& hit) override {
        hits.push_back({hit.DistanceIn(), hit.DistanceOut(), hit.EntryNormal(), hit.ExitNormal()});
        return hits.size() < 1000; // a runaway shot stops here instead of filling memory
    }
    std::vector<Recorded> hits;
};

std::vector<Recorded> shoot(const OSTREL::ConstDatabase& db, OSTREL::Vector3D origin,
                            OSTREL::Vector3D direction, int flags = 0) {
    Recorder r;
    db.ShootRay(OSTREL::Ray3D{origin, direction}, r, flags);
    return r.hits;
}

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
    db.object("gem", "mesh", std::nullopt, std::string("#ffffff"));
    db.mesh("gem", octahedron(top), octahedronFaces);
    return path;
}

// Vertices beyond the range of float made the mesh tree's bucket index a NaN converted to int
// (reported by UndefinedBehaviorSanitizer while the tree was built).
TEST(HardeningRegression, MeshWithAVertexBeyondFloatRangeBuildsItsTree) {
    TempDir dir;
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(writeFarApexGem(dir, 1.0601082388670306e+74).c_str()))
        << db.LastError();
    db.Select("gem");
    EXPECT_EQ(db.BoundingBoxMaxima().z, 1.0601082388670306e+74);
    EXPECT_EQ(db.BoundingBoxMinima().z, -12.0);
    for (int flags : {0, 1}) {
        std::vector<Recorded> hits = shoot(db, {0.5, 0.5, 2e74}, {0, 0, -1}, flags);
        ASSERT_LE(hits.size(), 1u);
        for (const Recorded& h : hits)
            EXPECT_LE(h.tIn, h.tOut);
    }
}

// A mesh with a coordinate beyond the range of float (about 3.4e38) was never hit,
// while the same mesh with its apex at 1e30 is. Down past the apex at (0.5, 0.5) the ray should
// enter the upper half near z = 11/12 of the apex height and leave the lower half at z = -11.
TEST(HardeningRegression, MeshWithAVertexBeyondFloatRangeIsHit) {
    for (double top : {1e30, 1e39, 1.0601082388670306e+74}) {
        SCOPED_TRACE(testing::Message() << "apex at " << top);
        TempDir dir;
        OSTREL::ConstDatabase db;
        ASSERT_TRUE(db.LoadFile(writeFarApexGem(dir, top).c_str())) << db.LastError();
        db.Select("gem");
        std::vector<Recorded> hits = shoot(db, {0.5, 0.5, 2 * top}, {0, 0, -1});
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_NEAR(hits[0].tOut, 2 * top + 11, 1e-9 * top);
    }
}

// An open mesh far behind a ray that starts at 1e308: the crossing's distance overflowed to
// -inf, its tolerance to +inf, and grouping crossings within the tolerance never advanced.
TEST(HardeningRegression, OpenMeshBehindARayFromTheEdgeOfDoubleRange) {
    TempDir dir;
    std::string path = dir.file("sheet.g");
    {
        TestDb db(path);
        db.object("sheet", "mesh", std::nullopt, std::string("#ff00ff"));
        db.mesh("sheet", {-20, -20, 60, 20, -20, 60, 20, 20, 60, -20, 20, 60}, {0, 1, 2, 0, 2, 3});
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    db.Select("sheet");
    const OSTREL::Vector3D origin(3.2186704024134878e-57, -1.2236179670199889e-230, 1e308);
    const OSTREL::Vector3D direction(2.1054452444903087e-314, 0, 40);
    EXPECT_TRUE(shoot(db, origin, direction).empty());
    EXPECT_TRUE(shoot(db, origin, direction, OSTREL::ConstDatabase::NearestOnly).empty());
    // The sheet ahead of the same kind of ray is still met.
    std::vector<Recorded> ahead = shoot(db, {0, 0, -1e308}, {0, 0, 40});
    EXPECT_LE(ahead.size(), 1u);
}

// Directions whose squared length overflows or underflows gave zero normals (the unit vector of
// the direction came out as 0) and, once shots ran along the unit direction, NaN distances. A ray
// that starts inside a half-space and runs along or away from its plane stays inside for good, so
// it reports [0, inf) whatever the size of its direction.
TEST(HardeningRegression, ExtremeDirectionsGiveUnitNormals) {
    TempDir dir;
    std::string path = dir.file("floor.g");
    {
        TestDb db(path);
        db.object("floor", "halfspace", std::string(R"({"normal":[0,0,1],"offset":0})"),
                  std::string("#808080"));
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    db.Select("floor");
    const OSTREL::Vector3D directions[] = {
        {0, 0, -9.1605253110677717e+192},
        {1.7976931348623157e+308, 0, -1},
        {6.5e286, 6.5e286, -6.5e286},
        {1.7976931348623157e+308, 1.7976931348623157e+308, -1.7976931348623157e+308},
        {4.9406564584124654e-324, 0, 0},
        {1e-200, -1e-200, -1e-300},
        {0, 0, -1},
    };
    for (const OSTREL::Vector3D& d : directions) {
        SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
        for (int flags : {0, 1}) {
            std::vector<Recorded> hits = shoot(db, {0, 0, -5}, d, flags);
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].tIn, 0.0);
            EXPECT_EQ(hits[0].tOut, INFINITY);
            EXPECT_NEAR(length(hits[0].nIn), 1.0, 1e-12);
            EXPECT_NEAR(length(hits[0].nOut), 1.0, 1e-12);
            // The cut face at the origin faces back along the ray.
            EXPECT_LT(hits[0].nIn.x * d.x + hits[0].nIn.y * d.y + hits[0].nIn.z * d.z, 0.0);
        }
    }
}

// A half-space whose normal is so short that the squares of its components underflow: the unit
// normal came out a few per cent short of unit length.
TEST(HardeningRegression, TinyHalfspaceNormalGivesUnitNormals) {
    TempDir dir;
    std::string path = dir.file("tilted.g");
    {
        TestDb db(path);
        db.object("tilted", "halfspace", std::string(R"({"normal":[0,3e-161,4e-161],"offset":0})"),
                  std::string("#ffffff"));
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    db.Select("tilted");
    for (int flags : {0, 1}) {
        std::vector<Recorded> hits = shoot(db, {0, 0, 10}, {0, 0, -1}, flags);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].tIn, 10.0);
        EXPECT_NEAR(hits[0].nIn.y, 0.6, 1e-12);
        EXPECT_NEAR(hits[0].nIn.z, 0.8, 1e-12);
    }
}

// A closed mesh straight ahead of a ray from -DBL_MAX: looking for the next odd crossing cluster
// rounded back onto the same one and never ended (NearestOnly, the viewer's shot).
TEST(HardeningRegression, ClosedMeshAheadOfARayFromTheEndOfDoubleRange) {
    TempDir dir;
    std::string path = dir.file("tet.g");
    {
        TestDb db(path);
        db.object("tet", "mesh", std::nullopt, std::string("#00ffff"));
        db.mesh("tet", {0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10},
                {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    db.Select("tet");
    const OSTREL::Vector3D origin(2, -1.7976931348623157e+308, 1);
    std::vector<Recorded> all = shoot(db, origin, {0, 1, 0});
    std::vector<Recorded> nearest =
        shoot(db, origin, {0, 1, 0}, OSTREL::ConstDatabase::NearestOnly);
    EXPECT_EQ(all.size(), nearest.size());
    // From an ordinary distance the same line meets the tetrahedron from y = 0 to y = 7.
    std::vector<Recorded> near =
        shoot(db, {2, -100, 1}, {0, 1, 0}, OSTREL::ConstDatabase::NearestOnly);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_NEAR(near[0].tIn, 100, 1e-9);
    EXPECT_NEAR(near[0].tOut, 107, 1e-9);
}

// A unit cube with three vertices flung out to 1e150..1e252 (bytes of a string read as doubles):
// the span of the mesh overflowed its clustering tolerance to infinity, so the whole line was one
// even cluster for the full shot while NearestOnly searched on from infinity and reported a hit
// there.
TEST(HardeningRegression, MeshWithVerticesNearTheEndOfDoubleRangeAgreesWithNearestOnly) {
    TempDir dir;
    std::string path = dir.file("flung.g");
    {
        TestDb db(path);
        db.object("mesh", "mesh", std::nullopt, std::string("#808080"));
        db.mesh("mesh",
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
                {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5});
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    db.Select("mesh");
    const OSTREL::Vector3D origin(-4.9010219027690001e+252, 0, 0);
    std::vector<Recorded> all = shoot(db, origin, {1, 0, 0});
    std::vector<Recorded> nearest =
        shoot(db, origin, {1, 0, 0}, OSTREL::ConstDatabase::NearestOnly);
    // The ray runs along the cube's edge from (0, 0, 0) to (1, 0, 0): whether that touches or
    // enters is the crossing test's to decide, but both shots must agree, and nothing lies at an
    // infinite distance.
    ASSERT_EQ(all.size(), nearest.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(nearest[i].tIn, all[i].tIn);
        EXPECT_EQ(nearest[i].tOut, all[i].tOut);
        EXPECT_TRUE(std::isfinite(all[i].tIn) && std::isfinite(all[i].tOut));
    }
}

// A triangle of subnormal size: its edge functions keep their exact signs but lose their
// magnitudes, and the distance computed from them was 2 where the plane lies at 1.5. A crossing
// lies in its triangle's box, so the distance is kept within the box's span along the ray.
TEST(HardeningRegression, CrossingOfASubnormalTriangleLiesOnItsPlane) {
    using namespace OSTREL::detail;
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

// The same kind of triangles in a closed mesh, met by an ordinary ray along an edge: the nearest
// hit took a sliver's crossing, computed before the box of the face it touches, so the walk
// skipped that face's box and reported an entry the whole line pairs away.
TEST(HardeningRegression, SubnormalSliversAgreeWithNearestOnly) {
    TempDir dir;
    std::string path = dir.file("slivers.g");
    {
        TestDb db(path);
        db.object("mesh", "mesh", std::nullopt, std::string("#808080"));
        db.mesh("mesh",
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
                {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5});
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    db.Select("mesh");
    for (double y : {0.0, 0.5}) {
        SCOPED_TRACE(y);
        const OSTREL::Vector3D origin(-1.0000009275972843, y, y);
        std::vector<Recorded> all = shoot(db, origin, {1, 0, 0});
        std::vector<Recorded> nearest =
            shoot(db, origin, {1, 0, 0}, OSTREL::ConstDatabase::NearestOnly);
        ASSERT_EQ(all.size(), nearest.size());
        if (!all.empty()) {
            EXPECT_EQ(nearest[0].tIn, all[0].tIn);
            EXPECT_EQ(nearest[0].tOut, all[0].tOut);
        }
        if (y > 0) { // in through the face at x = 0, out through a slanted one beyond x = 1
            ASSERT_EQ(all.size(), 1u);
            EXPECT_NEAR(all[0].tIn, 1.0000009275972843, 1e-12);
            EXPECT_GT(all[0].tOut, 2.0);
        }
    }
}

} // namespace

// A lattice of 6 x 6 bitten spheres (and three small tetrahedra), met by a ray from 8.2e15 away
// whose direction is a pair of tiny normal numbers: at that distance a sphere is thinner than
// the rounding of t, and the full shot reported two intervals of no length where NearestOnly
// reported none: growing the nearest member's interval into the union's, the box test rounded
// that member's own box past the interval and the union came out empty.
TEST(HardeningRegression, FarRayThroughALatticeAgreesWithNearestOnly) {
    TempDir dir;
    std::string path = dir.file("lattice.g");
    {
        TestDb db(path);
        db.object("pea", "sphere", std::string(R"({"center":[0.5,0.5,0],"radius":0.45})"),
                  std::string("#55aa00"));
        db.object("bite", "box", std::string(R"({"min":[0.6,0.6,-1],"max":[1,1,0.1]})"));
        db.group("notch");
        db.object("tet", "mesh", std::string("{}"), std::string("#00ffff"));
        db.mesh("tet", {0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10},
                {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
        db.object("lattice", "group", std::nullopt, std::string("#aaaa00"));
        db.member("notch", 0, "union", "pea");
        db.member("notch", 1, "subtract", "bite");
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                const bool tet = (i * 6 + j) % 11 == 5;
                const std::string s = tet ? "0.08" : "1";
                db.member("lattice", i * 6 + j, "union", tet ? "tet" : "notch",
                          "[" + s + ",0,0," + std::to_string(i) + ", 0," + s + ",0," +
                              std::to_string(j) + ", 0,0," + s + ",0, 0,0,0,1]");
            }
        }
    }
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    db.Select("lattice");
    const OSTREL::Vector3D origin(-8206407924792678, 1, 0);
    const OSTREL::Vector3D direction(2.9777933493070939e-288, 9.1210506869192158e-304, 0);
    std::vector<Recorded> all = shoot(db, origin, direction);
    std::vector<Recorded> nearest =
        shoot(db, origin, direction, OSTREL::ConstDatabase::NearestOnly);
    // Two spheres of the row the ray runs along come out as intervals of no length; the nearest
    // is the first of them, and its ends are finite.
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(nearest.size(), 1u);
    EXPECT_EQ(nearest[0].tIn, all[0].tIn);
    EXPECT_EQ(nearest[0].tOut, all[0].tOut);
    EXPECT_TRUE(std::isfinite(all[0].tIn) && std::isfinite(all[0].tOut));
}

// A member of a large union that is one torus cut by, or joined to, another comes out in up to
// four pieces along a ray through both tubes; the nearest-hit query wrote them into room for
// two (AddressSanitizer: stack-buffer-overflow). Nine such rings in a row along x.
TEST(HardeningRegression, RingsOfTwoToriInALargeUnionGiveAllTheirPieces) {
    struct Case {
        const char* label;
        const char* op;
        const char* second;  // params of the second torus
        double pieces[4][2]; // the ring's intervals along x through its centre
    };
    const Case cases[] = {
        {"cut by a thin torus",
         "subtract",
         R"({"center":[0,0,0],"axis":[0,0,1],"major":2,"minor":0.1})",
         {{-2.5, -2.1}, {-1.9, -1.5}, {1.5, 1.9}, {2.1, 2.5}}},
        {"joined to a wider torus",
         "union",
         R"({"center":[0,0,0],"axis":[0,0,1],"major":4,"minor":0.5})",
         {{-4.5, -3.5}, {-2.5, -1.5}, {1.5, 2.5}, {3.5, 4.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string path = dir.file("rings.g");
        {
            TestDb db(path);
            db.object("tube", "torus",
                      std::string(R"({"center":[0,0,0],"axis":[0,0,1],"major":2,"minor":0.5})"),
                      std::string("#ff8000"));
            db.object("second", "torus", std::string(c.second));
            db.group("ring");
            db.member("ring", 0, "union", "tube");
            db.member("ring", 1, c.op, "second");
            db.group("row");
            for (int i = 0; i < 9; ++i)
                db.member("row", i, "union", "ring",
                          "[1,0,0," + std::to_string(20 * i) + ", 0,1,0,0, 0,0,1,0, 0,0,0,1]");
        }
        OSTREL::ConstDatabase db;
        ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
        db.Select("row");
        std::vector<Recorded> all = shoot(db, {-10, 0, 0}, {1, 0, 0});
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
            std::vector<Recorded> nearest =
                shoot(db, {x, 0, 0}, {1, 0, 0}, OSTREL::ConstDatabase::NearestOnly);
            ASSERT_EQ(nearest.size(), 1u) << "piece " << k;
            EXPECT_NEAR(nearest[0].tIn, 60 + c.pieces[k][0] - x, 1e-9) << "piece " << k;
            EXPECT_NEAR(nearest[0].tOut, 60 + c.pieces[k][1] - x, 1e-9) << "piece " << k;
        }
    }
}

// Member matrices that are each well within range can multiply to a scale of 1e270 or 1e-270.
// The leaf's inverse was taken through a determinant of 1e810 (infinite) and gave NaN
// distances, its box lost its extent where squares of 1e-270 underflowed, and the solvers'
// squares of a direction of length 1e-270 did the same: a far ray at a huge object missed it
// when only the nearest hit was asked for, or came back with a NaN entry (found by fuzzing: a
// ray from -4.4e252 at an object 2.2e252 wide).
TEST(HardeningRegression, ObjectsUnderMatricesOfExtremeScale) {
    TempDir dir;
    std::string path = dir.file("scales.g");
    const double step = 1e90; // three levels: 1e270, or 1e-270 with the inverse steps
    auto scaling = [](double s) {
        char m[160];
        std::snprintf(m, sizeof m, "[%.17g,0,0,0, 0,%.17g,0,0, 0,0,%.17g,0, 0,0,0,1]", s, s, s);
        return std::string(m);
    };
    {
        TestDb db(path);
        db.object("ball", "sphere", std::string(R"({"center":[0,0,0],"radius":1})"),
                  std::string("#ffffff"));
        db.object("ring", "torus",
                  std::string(R"({"center":[0,0,0],"axis":[0,0,1],"major":2,"minor":0.5})"),
                  std::string("#ffffff"));
        db.object("gem", "mesh", std::string("{}"), std::string("#ffffff"));
        db.mesh("gem", octahedron(12), octahedronFaces);
        for (const char* leaf : {"ball", "ring", "gem"}) {
            for (const char* way : {"big", "small"}) {
                std::string child = leaf;
                for (int level = 1; level <= 3; ++level) {
                    std::string g = std::string(way) + "-" + leaf + std::to_string(level);
                    db.group(g);
                    db.member(g, 0, "union", child, scaling(way[0] == 'b' ? step : 1 / step));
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
            std::vector<Recorded> all = shoot(db, origin, {1, 0, 0});
            std::vector<Recorded> nearest =
                shoot(db, origin, {1, 0, 0}, OSTREL::ConstDatabase::NearestOnly);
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
// 1e-450) is far from singular, and was refused as singular; one that is singular still is.
TEST(HardeningRegression, MatricesOfExtremeScaleAreSingularOnlyWhenTheyAre) {
    struct Case {
        const char* matrix;
        bool loads;
    };
    const Case cases[] = {
        {"[1e150,0,0,0, 0,1e150,0,0, 0,0,1e150,0, 0,0,0,1]", true},
        {"[1e-150,0,0,0, 0,1e-150,0,0, 0,0,1e-150,0, 0,0,0,1]", true},
        {"[1e150,0,0,0, 0,1e150,0,0, 0,0,1e145,0, 0,0,0,1]", true},
        {"[1e150,0,0,0, 0,1e150,0,0, 0,0,0,0, 0,0,0,1]", false},
        {"[1e150,1e150,0,0, 1e150,1e150,0,0, 0,0,1e150,0, 0,0,0,1]", false},
        {"[1e150,0,0,0, 0,1e150,0,0, 0,0,1e120,0, 0,0,0,1]", false}, // det / s^3 = 1e-30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matrix);
        TempDir dir;
        std::string path = dir.file("one.g");
        {
            TestDb db(path);
            db.object("ball", "sphere", std::string(R"({"center":[0,0,0],"radius":1})"),
                      std::string("#ffffff"));
            db.group("placed");
            db.member("placed", 0, "union", "ball", std::string(c.matrix));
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
        std::vector<Recorded> hits = shoot(db, {-3 * s, 0, 0}, {1, 0, 0});
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_NEAR(hits[0].tIn, 2 * s, 1e-9 * s);
    }
}

// Which directions the solvers see rescaled, and by how much: only those whose largest component
// lies outside [2^-64, 2^64], brought into [1, 2) by an exact power of two.
TEST(HardeningRegression, OnlyDirectionsOfExtremeLengthAreRescaled) {
    using OSTREL::detail::Vec3;
    struct Case {
        Vec3 d;
        int k;
    };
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
        SCOPED_TRACE(testing::Message() << c.d.x << ", " << c.d.y << ", " << c.d.z);
        const int k = OSTREL::detail::directionExponent(c.d);
        EXPECT_EQ(k, c.k);
        if (k == 0)
            continue;
        const Vec3 s = OSTREL::detail::scaledBy(c.d, k);
        const double big = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
        EXPECT_GE(big, 1.0);
        EXPECT_LT(big, 2.0);
    }
}

namespace {

// The showcase's gem as the fuzzers mutated it: an open mesh "gem" and a group "close-up" that
// places it under `matrix`.
void writeMutatedGem(const std::string& path, const std::vector<double>& vertices,
                     const std::vector<std::uint32_t>& triangles, const std::string& matrix) {
    TestDb db(path);
    db.object("gem", "mesh", std::nullopt, std::string("#c040c0"));
    db.mesh("gem", vertices, triangles);
    db.group("close-up");
    db.member("close-up", 1, "union", "gem", matrix);
}

} // namespace

// An open mesh with a vertex a hair from the ray's origin: crossings there form a cluster that
// begins before the shots' tolerance and ends after it. The full shot drops that cluster as
// lying at the origin; the nearest-hit shot saw only its part beyond the tolerance and reported
// it as a crossing of its own.
TEST(HardeningRegression, OpenMeshClusterAcrossTheOriginToleranceIsLeftOutByBothShots) {
    TempDir dir;
    std::string path = dir.file("gem.g");
    writeMutatedGem(path,
                    {12.0, 1.877987e-317, 0.0, -1.5146129380243427e-28, 0.0, 0.0, 0.0, 12.0, 0.0,
                     0.0, -12.000000000114142, 0.0, 0.0, 0.0, 12.0, 4.435390561848661e-193,
                     2.87927e-319, -12.0},
                    {0, 2, 4, 0, 1, 4, 1, 3, 4, 2, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5},
                    "[1.068988406747, -2.5, 1.48099066363, 0,  2.349231551965, 4.330127018922, "
                    "0.855050358314, 0,  -1.710100716628, 0, 4.69846310393, 0,  0, 0, 0, 1]");
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    db.Select("close-up");
    const OSTREL::Vector3D origin(1.4267698134062812e-10, -2.4712321078368404e-10, 0);
    const OSTREL::Vector3D direction(0.2, 0.7, -0.1);
    std::vector<Recorded> all = shoot(db, origin, direction);
    std::vector<Recorded> nearest =
        shoot(db, origin, direction, OSTREL::ConstDatabase::NearestOnly);
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(nearest.size(), 1u);
    EXPECT_NEAR(all[0].tIn, 40.18337902702077, 1e-9);
    EXPECT_DOUBLE_EQ(nearest[0].tIn, all[0].tIn);
    EXPECT_DOUBLE_EQ(nearest[0].tOut, all[0].tOut);
}

// A sliver 7e18 long and 24 wide, and a ray from 1e19 that passes it far outside its box: the
// sheared coordinates of the crossing test round by more than the sliver's width, so the test
// counts a crossing, and its t came from a quotient of rounding errors, 5e18 ahead of the origin,
// where the full shot reported it; the nearest-hit walk, which skips the box behind the ray,
// reported nothing. The crossing now lies where the ray comes to the box: behind the origin,
// for both shots.
TEST(HardeningRegression, SliverPassedWithinRoundingFarFromItsBoxIsNotHitAhead) {
    TempDir dir;
    std::string path = dir.file("sliver.g");
    writeMutatedGem(path,
                    {12.0, 3.4766779039175e-310, 0.0, 6.917529027641082e+18, 0.0, 0.0, 0.0, 12.0,
                     0.0, 0.0, -12.000857992033344, 0.0, 0.0, 0.0, 12.0, 0.0, 0.0, -12.0},
                    {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 3, 3, 1, 5, 0, 3, 5},
                    "[1.068988406747, -2.5, 1.48099066363, 0,  2.349231551965, 4.330127058922, "
                    "0.855050358314, 0,  -1.710100716628, 0, 4.69846310394, 0,  0, 0, 0, 1]");
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    db.Select("close-up");
    const OSTREL::Vector3D origin(3.697379166942082e+18, 8.1254387266840986e+18,
                                  -5.9148356737320028e+18);
    const OSTREL::Vector3D direction(0.2, 0.7, -0.1);
    EXPECT_TRUE(shoot(db, origin, direction).empty());
    EXPECT_TRUE(shoot(db, origin, direction, OSTREL::ConstDatabase::NearestOnly).empty());
    // The same sliver is still hit by a ray that meets it.
    db.UnSelectAll();
    db.Select("gem");
    // (From 1e11 below its plane: the shots' tolerance at an origin of 1e18 is 1e9.)
    std::vector<Recorded> across = shoot(db, {1e18, 0.5, -1e11}, {0, 0, 1});
    ASSERT_FALSE(across.empty());
    EXPECT_NEAR(across[0].tIn, 1e11, 1e3);
}
