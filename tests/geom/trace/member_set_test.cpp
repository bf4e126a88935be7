// A group of many members runs as a member set: only the members a ray's line meets are run, in
// member order, a run of subtractions is cut as one union, and repeated neighbours are one
// member; a chain of groups that each extend the one before is one such fold. Without member
// sets the same group runs member by member; every form must report the very same intervals,
// bit for bit.
#include "program.h"
#include "shapes.h"
#include "trace_scene_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>

namespace OSTREL::detail::testing {
namespace {

using P = SceneBuilder;

// The group of `parts`, and the same fold as a chain of two-member groups.
struct TwoForms {
    std::uint32_t flat, chain;
};

TwoForms bothForms(SceneBuilder& b, const std::string& name, const std::vector<P::Part>& parts) {
    TwoForms f;
    f.flat = b.group(name, parts);
    std::uint32_t chain = b.group(name + "_c0", {parts[0]});
    for (std::size_t i = 1; i < parts.size(); ++i)
        chain = b.group(name + "_c" + std::to_string(i), {P::part(CsgOp::Union, chain), parts[i]});
    f.chain = chain;
    return f;
}

std::string describe(Vec3 o, Vec3 d) {
    std::ostringstream s;
    s.precision(17);
    s << "ray from (" << o.x << ", " << o.y << ", " << o.z << ") along (" << d.x << ", " << d.y
      << ", " << d.z << ")";
    return s.str();
}

void expectSameHits(const Selection& tried, const Selection& reference, Vec3 o, Vec3 d, int flags) {
    std::vector<RecordedHit> a = shoot(tried, o, d, flags), e = shoot(reference, o, d, flags);
    ASSERT_EQ(a.size(), e.size()) << describe(o, d) << " flags " << flags;
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(describe(o, d) + " hit " + std::to_string(i));
        EXPECT_EQ(a[i].tIn, e[i].tIn);
        EXPECT_EQ(a[i].tOut, e[i].tOut);
        EXPECT_EQ(a[i].name, e[i].name);
        EXPECT_EQ(a[i].hasColor, e[i].hasColor);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a[i].nIn[k], e[i].nIn[k]);
            EXPECT_EQ(a[i].nOut[k], e[i].nOut[k]);
        }
        // The same again bit for bit, points included: signed zeros and NaNs count.
        EXPECT_TRUE(sameHit(a[i], e[i]));
    }
}

// Both forms of the group against the member-by-member program along z through each (x, y),
// up from z = below and down from z = above, every interval and the nearest alone.
void expectSameAlongZ(const SceneBuilder& b, const TwoForms& f, std::initializer_list<double> xs,
                      std::initializer_list<double> ys, double below, double above) {
    ProgramOptions memberByMember;
    memberByMember.memberSetMinMembers = SIZE_MAX;
    Selection flat(b.scene, b.meshes, {f.flat}), chain(b.scene, b.meshes, {f.chain});
    Selection reference(b.scene, b.meshes, {f.flat}, memberByMember);
    for (double x : xs)
        for (double y : ys)
            for (double dz : {1.0, -1.0})
                for (int flags : {0, int(ConstDatabase::NearestOnly)}) {
                    const Vec3 o{x, y, dz > 0 ? below : above}, d{0, 0, dz};
                    expectSameHits(flat, reference, o, d, flags);
                    expectSameHits(chain, reference, o, d, flags);
                }
}

// An open square sheet over [-1, 5]^2 at z = 0, each of its two triangles given twice: every
// line across it crosses it at one t twice.
std::uint32_t doubledSheet(SceneBuilder& b) {
    const std::vector<Vec3> sheet = {{-1, -1, 0}, {5, -1, 0}, {5, 5, 0}, {-1, 5, 0}};
    return b.mesh("twice", makeMesh(sheet, {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3}));
}

void expectSameOnRays(const SceneBuilder& b, const TwoForms& f, std::mt19937& rng, double lo,
                      double hi, int rays) {
    const Scene& scene = b.scene;
    const PreparedMeshes& meshes = b.meshes;
    ASSERT_FALSE(compileProgram(scene, meshes, {f.flat}).sets.empty())
        << "the group is no member set";
    ASSERT_FALSE(compileProgram(scene, meshes, {f.chain}).sets.empty())
        << "the chain is no member set";
    ProgramOptions memberByMember;
    memberByMember.memberSetMinMembers = SIZE_MAX;
    ASSERT_TRUE(compileProgram(scene, meshes, {f.flat}, memberByMember).sets.empty());
    Selection flat(scene, meshes, {f.flat}), chain(scene, meshes, {f.chain});
    Selection reference(scene, meshes, {f.flat}, memberByMember);
    std::uniform_real_distribution<> u(lo, hi), s(-1.0, 1.0);
    // Lattice points for the axis rays, within what an int holds for scenes of any size.
    std::uniform_int_distribution<> grid{int(std::clamp(lo, -1e9, 1e9)),
                                         int(std::clamp(hi, -1e9, 1e9))};
    for (int k = 0; k < rays; ++k) {
        Vec3 o, d;
        switch (k % 4) {
        case 0: // along an axis from a lattice point: runs along coincident faces
        case 1: {
            o = {double(grid(rng)), double(grid(rng)), double(grid(rng))};
            int a = k % 3;
            o[a] = lo - 2.0;
            d = {0, 0, 0};
            d[a] = k % 8 < 4 ? 1.0 : -1.0;
            if (d[a] < 0)
                o[a] = hi + 2.0;
            if (k % 16 == 1)
                o[(a + 1) % 3] += 0.5;
            break;
        }
        case 2:
            o = {u(rng), u(rng), lo - 2.0};
            d = {0, 0, 1};
            break;
        default:
            o = {u(rng), u(rng), u(rng)};
            d = normalized(Vec3{s(rng), s(rng), s(rng)});
            break;
        }
        for (int flags : {0, int(ConstDatabase::NearestOnly)}) {
            expectSameHits(flat, reference, o, d, flags);
            expectSameHits(chain, reference, o, d, flags);
        }
    }
}

// z grows by x: a face of a box so placed meets the flat faces of another box exactly along
// rays parallel to z, and its normal differs from theirs.
Affine shearZ() {
    Affine a;
    a.m[2][0] = 1.0;
    return a;
}

// Random folds of boxes on whole coordinates (so that faces coincide and rays run along them),
// spheres, drills, two-interval parts and half-spaces, with repeats, under every operation.
TEST(TraceMemberSet, RandomFoldsAgreeWithMemberByMember) {
    std::mt19937 rng(1601);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        SceneBuilder b;
        std::uniform_int_distribution<> coord(0, 6), size(1, 4), kind(0, 9), count(9, 48);
        std::uniform_int_distribution<> opPick(0, 19);
        std::vector<P::Part> parts;
        const int n = count(rng);
        for (int i = 0, distinct = 0; distinct < n; ++i) {
            const std::string id = std::to_string(i);
            if (i > 0 && kind(rng) == 0) {
                parts.push_back(parts.back()); // a repeat of its neighbour
                continue;
            }
            ++distinct;
            Vec3 c{double(coord(rng)), double(coord(rng)), double(coord(rng))};
            std::uint32_t child;
            switch (kind(rng)) {
            case 0:
            case 1:
            case 2:
            case 3:
                child = b.box("b" + id, c,
                              c + Vec3{double(size(rng)), double(size(rng)), double(size(rng))});
                break;
            case 4:
            case 5:
                child = b.sphere("s" + id, c, 0.5 * size(rng));
                break;
            case 6:
                child = b.cylinder("c" + id, c + Vec3{0, 0, -1}, {0, 0, 9}, 0.25 * size(rng));
                break;
            case 7: {
                // Two intervals along most lines through it.
                auto slab = b.box("k" + id, c, c + Vec3{3, 3, 3});
                auto cut = b.box("x" + id, c + Vec3{1, -1, -1}, c + Vec3{2, 4, 4});
                child =
                    b.group("g" + id, {P::part(CsgOp::Union, slab), P::part(CsgOp::Subtract, cut)});
                break;
            }
            case 8:
                child = b.halfspace("h" + id, {0, 0, 1}, double(coord(rng)));
                break;
            default:
                child = b.torus("t" + id, c, {0, 0, 1}, 1.0, 0.4);
                break;
            }
            if (kind(rng) < 3)
                b.colour(child, std::uint8_t(10 * i), 40, 200);
            // Odd trials fold unions and subtractions only, whose nearest hit looks at the
            // nearest members first.
            int pick = opPick(rng);
            if (trial % 2 == 1 && pick >= 17)
                pick -= 8;
            CsgOp op = i == 0 || pick < 9 ? CsgOp::Union
                                          : (pick < 17 ? CsgOp::Subtract : CsgOp::Intersect);
            if (op == CsgOp::Intersect && kind(rng) < 5)
                child = b.box("i" + id, {-1, -1, -1}, {8, 8, 8 - 0.5 * size(rng)});
            int place = kind(rng);
            if (place == 0)
                parts.push_back(P::part(op, child, translate({0.5, 0, 0})));
            else if (place == 1)
                parts.push_back(P::part(op, child, shearZ()));
            else
                parts.push_back(P::part(op, child));
        }
        TwoForms f = bothForms(b, "fold", parts);
        expectSameOnRays(b, f, rng, -1.0, 10.0, 400);
    }
}

// Scenes people model: a perforated plate, a stack of touching slabs cut from a block, and a
// union of overlapping spheres every third of which is cut away.
TEST(TraceMemberSet, ModelledScenesAgreeWithMemberByMember) {
    std::mt19937 rng(16);
    {
        SceneBuilder b;
        std::vector<P::Part> parts{P::part(CsgOp::Union, b.box("plate", {0, 0, 0}, {10, 10, 1}))};
        auto drill = b.cylinder("drill", {0, 0, -1}, {0, 0, 3}, 0.3);
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j)
                parts.push_back(P::part(CsgOp::Subtract, drill, translate({i + 0.5, j + 0.5, 0})));
        SCOPED_TRACE("perforated plate");
        expectSameOnRays(b, bothForms(b, "perforated", parts), rng, -1.0, 11.0, 600);
    }
    {
        SceneBuilder b;
        std::vector<P::Part> parts{P::part(CsgOp::Union, b.box("block", {0, 0, 0}, {4, 4, 40}))};
        for (int i = 0; i < 30; ++i) {
            // Slabs one unit apart; every fourth touches the next one.
            double z = i + (i % 4 == 0 ? 0.0 : 0.25);
            parts.push_back(P::part(
                CsgOp::Subtract, b.box("slab" + std::to_string(i), {-1, -1, z}, {5, 5, z + 0.5})));
        }
        SCOPED_TRACE("slabs");
        expectSameOnRays(b, bothForms(b, "slabs", parts), rng, -1.0, 41.0, 400);
    }
    {
        // Cuts that end or begin together on rays along z, flat and slanted.
        SceneBuilder b;
        std::vector<P::Part> parts{P::part(CsgOp::Union, b.box("block", {-5, -5, -5}, {5, 5, 20}))};
        auto flat = b.box("flat", {0, 0, 1}, {1, 1, 1.5});
        auto slanted = b.box("slanted", {0, 0, 0}, {1, 1, 1});
        for (int i = 0; i < 6; ++i) {
            Affine up = translate({0, 0, 3.0 * i});
            parts.push_back(P::part(CsgOp::Subtract, flat, up));
            parts.push_back(P::part(CsgOp::Subtract, slanted, up * shearZ()));
            parts.push_back(P::part(CsgOp::Subtract, flat, up * translate({0, 0, -0.5})));
        }
        SCOPED_TRACE("coincident cuts");
        expectSameOnRays(b, bothForms(b, "coincident", parts), rng, -1.0, 2.0, 400);
    }
    {
        SceneBuilder b;
        std::vector<P::Part> parts;
        auto ball = b.sphere("ball", {0, 0, 0}, 0.7);
        for (int i = 0; i < 60; ++i) {
            CsgOp op = i % 3 == 2 ? CsgOp::Subtract : CsgOp::Union;
            parts.push_back(P::part(op, ball, translate({double(i % 5), double(i / 5 % 4), 0.0})));
        }
        SCOPED_TRACE("spheres, every third cut away");
        expectSameOnRays(b, bothForms(b, "spheres", parts), rng, -1.0, 6.0, 600);
    }
    {
        // A display piece of few members: a plinth bevelled by two half-spaces (a group that
        // the set takes in, so the half-spaces are members met by every line), then a drilled
        // block and parts standing on it, some turned, one cut by a half-space again.
        SceneBuilder b;
        auto plinth =
            b.group("plinth", {P::part(CsgOp::Union, b.box("slab", {-4, -8, -8}, {4, 8, -6})),
                               P::part(CsgOp::Intersect, b.halfspace("bevel l", {0, -1, 1}, 1)),
                               P::part(CsgOp::Intersect, b.halfspace("bevel r", {0, 1, 1}, 1))});
        auto drilled = b.group(
            "drilled", {P::part(CsgOp::Union, b.box("block", {-2, -7, -6}, {2, -2, -1})),
                        P::part(CsgOp::Subtract, b.cylinder("drill", {-3, -5, -4}, {6, 0, 0}, 1))});
        std::vector<P::Part> parts{
            P::part(CsgOp::Union, plinth),
            P::part(CsgOp::Union, drilled),
            P::part(CsgOp::Union, b.cone("spire", {0, -5, -1}, {0, 0, 3}, 1, 0), shearZ()),
            P::part(CsgOp::Union, b.sphere("globe", {0, 0, -3}, 2)),
            P::part(CsgOp::Union, b.cylinder("column", {0, 0, -6}, {0, 0, 5}, 0.5)),
            P::part(CsgOp::Union, b.torus("ring", {0, 5, 0}, {1, 0, 0}, 2, 0.5)),
            P::part(CsgOp::Subtract, b.halfspace("cut", {0, 0, 1}, 1)),
            P::part(CsgOp::Union, b.ellipsoid("egg", {0, 5, -4}, {1, 1, 2}))};
        SCOPED_TRACE("display piece");
        expectSameOnRays(b, bothForms(b, "piece", parts), rng, -9.0, 9.0, 800);
    }
}

// Sets of few members with intersections, as a shot folds them member by member in order over
// the members whose boxes it meets: intersections first (with half-spaces every line meets),
// in the middle (a box many lines miss, which empties what came before), with a member no line
// meets, with a mesh among the members and with one cut.
TEST(TraceMemberSet, FewMembersWithIntersectionsAgreeWithMemberByMember) {
    struct Case {
        const char* label;
        std::vector<P::Part> (*parts)(SceneBuilder& b);
        Vec3 through; // lines along the axes through it are shot too
    };
    const Case cases[] = {
        {"bevelled plinth first",
         [](SceneBuilder& b) {
             std::vector<P::Part> parts{
                 P::part(CsgOp::Union, b.box("slab", {-4, -8, -8}, {4, 8, -6})),
                 P::part(CsgOp::Intersect, b.halfspace("bevel l", {0, -1, 1}, 1)),
                 P::part(CsgOp::Intersect, b.halfspace("bevel r", {0, 1, 1}, 1))};
             for (int i = 0; i < 7; ++i)
                 parts.push_back(P::part(CsgOp::Union,
                                         b.sphere("ball" + std::to_string(i), {0, i - 3.0, 0}, 1)));
             return parts;
         },
         {0, 0, 0}},
        {"a box most lines miss intersected in the middle",
         [](SceneBuilder& b) {
             std::vector<P::Part> parts;
             for (int i = 0; i < 4; ++i)
                 parts.push_back(P::part(CsgOp::Union, b.box("low" + std::to_string(i),
                                                             {double(i), 0, 0}, {i + 1.0, 4, 1})));
             parts.push_back(P::part(CsgOp::Intersect, b.box("window", {1, 1, -1}, {3, 3, 2})));
             for (int i = 0; i < 4; ++i)
                 parts.push_back(P::part(CsgOp::Union, b.box("high" + std::to_string(i),
                                                             {double(i), 0, 2}, {i + 1.0, 4, 3})));
             parts.push_back(P::part(CsgOp::Intersect, b.halfspace("floor", {0, 0, -1}, -0.5)));
             return parts;
         },
         {0, 0, 0}},
        {"an intersection no line meets, then unions",
         [](SceneBuilder& b) {
             auto nothing = b.group(
                 "nothing", {P::part(CsgOp::Union, b.box("left", {0, 0, 0}, {1, 1, 1})),
                             P::part(CsgOp::Intersect, b.box("right", {2, 0, 0}, {3, 1, 1}))});
             std::vector<P::Part> parts;
             for (int i = 0; i < 4; ++i)
                 parts.push_back(P::part(
                     CsgOp::Union, b.sphere("before" + std::to_string(i), {1.0 * i, 1, 1}, 1)));
             parts.push_back(P::part(CsgOp::Intersect, nothing));
             for (int i = 0; i < 5; ++i)
                 parts.push_back(P::part(
                     CsgOp::Union, b.sphere("after" + std::to_string(i), {1.0 * i, 2, 1}, 1)));
             return parts;
         },
         {0, 0, 0}},
        {"a mesh and a drilled block among them, one cut",
         [](SceneBuilder& b) {
             auto gem = b.mesh("gem", octahedronMesh(1.5));
             auto drilled =
                 b.group("drilled",
                         {P::part(CsgOp::Union, b.box("block", {-2, -2, -2}, {2, 2, 2})),
                          P::part(CsgOp::Subtract, b.cylinder("drill", {-3, 0, 0}, {6, 0, 0}, 1))});
             std::vector<P::Part> parts{
                 P::part(CsgOp::Union, drilled),
                 P::part(CsgOp::Intersect, b.sphere("rounding", {0, 0, 0}, 2.6)),
                 P::part(CsgOp::Union, gem, translate({0, 0, 3})),
                 P::part(CsgOp::Union, gem, rotate({0, 0, 1}, 30) * translate({3, 0, 0})),
                 P::part(CsgOp::Subtract, b.box("notch", {-1, -3, 1}, {1, 3, 5})),
                 P::part(CsgOp::Union, b.torus("ring", {0, 0, -3}, {0, 0, 1}, 2, 0.5)),
                 P::part(CsgOp::Intersect, b.halfspace("half", {1, 1, 0}, 2.5)),
                 P::part(CsgOp::Union, b.cone("spire", {-3, 0, 0}, {0, 0, 3}, 1, 0)),
                 P::part(CsgOp::Union, b.ellipsoid("egg", {0, -3, 0}, {1, 0.5, 2}), shearZ())};
             return parts;
         },
         {0, 0, 0}},
        {"as many members as such a set takes, every one in a box, the last one hit",
         [](SceneBuilder& b) {
             // 32 boxes and the bounds of them all: the last box is the 33rd the shot tests.
             std::vector<P::Part> parts{
                 P::part(CsgOp::Union, b.box("slab", {-4, -4, -4}, {4, 4, 0})),
                 P::part(CsgOp::Intersect, b.box("window", {-3, -3, -5}, {3, 3, 1}))};
             for (int i = 0; i < 29; ++i)
                 parts.push_back(P::part(
                     CsgOp::Union, b.sphere("bead" + std::to_string(i), {i - 14.0, -4.5, 3}, 0.4)));
             parts.push_back(P::part(CsgOp::Union, b.sphere("last", {0, 1, 3}, 2)));
             return parts;
         },
         {0, 1, 3}},
        {"a fold longer than the shot holds on its stack",
         [](SceneBuilder& b) {
             // Two rings side by side: four intervals along x through their centres, nine
             // times over.
             auto ring = b.torus("ring", {0, 0, 0}, {0, 0, 1}, 0.3, 0.1);
             auto rings = b.group("rings", {P::part(CsgOp::Union, ring),
                                            P::part(CsgOp::Union, ring, translate({1, 0, 0}))});
             std::vector<P::Part> parts;
             for (int i = 0; i < 9; ++i)
                 parts.push_back(P::part(CsgOp::Union, rings, translate({3.0 * i - 12, 0, 0})));
             parts.push_back(P::part(CsgOp::Intersect, b.halfspace("below", {0, 1, 0}, 0.25)));
             return parts;
         },
         {0, 0, 0}},
    };
    std::mt19937 rng(1617);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SceneBuilder b;
        const TwoForms f = bothForms(b, "few", c.parts(b));
        ASSERT_TRUE(compileProgram(b.scene, b.meshes, {f.flat}).rootFewSet);
        expectSameOnRays(b, f, rng, -5.0, 6.0, 800);
        ProgramOptions memberByMember;
        memberByMember.memberSetMinMembers = SIZE_MAX;
        Selection flat(b.scene, b.meshes, {f.flat});
        Selection reference(b.scene, b.meshes, {f.flat}, memberByMember);
        for (int a = 0; a < 3; ++a)
            for (double sign : {1.0, -1.0}) {
                Vec3 o = c.through, d{0, 0, 0};
                o[a] -= 20.0 * sign;
                d[a] = sign;
                for (int flags : {0, int(ConstDatabase::NearestOnly)})
                    expectSameHits(flat, reference, o, d, flags);
            }
    }
}

// Unions of balls placed at scales whose directions the solvers must take rescaled (a unit
// vector into the ball's frame comes out beyond 2^64 or below 2^-64), and at the edges of the
// scales they take as they are.
TEST(TraceMemberSet, ExtremeScalesAgreeWithMemberByMember) {
    std::mt19937 rng(7);
    for (double size : {1e-170, 0x1p-61, 0x1p-59, 1.0, 0x1p59, 0x1p61, 1e170}) {
        SceneBuilder b;
        auto ball = b.sphere("ball", {0, 0, 0}, 0.6);
        std::vector<P::Part> parts;
        for (int i = 0; i < 40; ++i)
            parts.push_back(P::part(CsgOp::Union, ball,
                                    scale({size, size, size}) *
                                        translate({double(i % 8), double(i / 8), 0.0})));
        std::ostringstream label;
        label << "balls of size " << size;
        SCOPED_TRACE(label.str());
        expectSameOnRays(b, bothForms(b, "balls", parts), rng, -1.0 * size, 9.0 * size, 200);
    }
}

// A long union written far side first: each member met lands before everything folded so far.
// Flush and touching slabs (flat and sheared, so that coincident faces differ in their normals),
// balls, cuts between them and intersections the ray may miss, met in that order along rays
// through the stack both ways and obliquely.
TEST(TraceMemberSet, UnionsMetAgainstTheLineAgreeWithMemberByMember) {
    SceneBuilder b;
    auto slab = b.box("slab", {0, 0, 0}, {4, 4, 0.3});
    auto joint = b.box("joint", {0, 0, -0.1}, {4, 4, 0});
    auto notch = b.box("notch", {-1, -1, 0.1}, {5, 5, 0.15});
    auto ball = b.sphere("ball", {2, 2, 0}, 0.5);
    std::vector<P::Part> parts;
    for (int k = 119; k >= 0; --k) {
        const Affine at = translate({0, 0, 0.4 * k});
        parts.push_back(P::part(CsgOp::Union, slab, k % 2 == 0 ? at : at * shearZ()));
        if (k % 3 == 0) // the same slab the other way placed: the same ends along x = 0
            parts.push_back(P::part(CsgOp::Union, slab, k % 2 == 0 ? at * shearZ() : at));
        if (k % 4 == 1) // the same exit, a later entry
            parts.push_back(P::part(CsgOp::Union, joint, at * translate({0, 0, 0.3})));
        if (k % 5 == 0)
            parts.push_back(P::part(CsgOp::Union, joint, at));
        if (k % 9 == 0)
            parts.push_back(P::part(CsgOp::Union, ball, at));
        if (k % 17 == 3)
            parts.push_back(P::part(CsgOp::Subtract, notch, at));
        if (k == 60)
            parts.push_back(P::part(CsgOp::Intersect, b.box("half", {0, 0, -1}, {2, 4, 60})));
    }
    const TwoForms f = bothForms(b, "stack", parts);
    ASSERT_FALSE(compileProgram(b.scene, b.meshes, {f.flat}).sets.empty());
    ProgramOptions memberByMember;
    memberByMember.memberSetMinMembers = SIZE_MAX;
    Selection flat(b.scene, b.meshes, {f.flat}), chain(b.scene, b.meshes, {f.chain});
    Selection reference(b.scene, b.meshes, {f.flat}, memberByMember);
    std::mt19937 rng(1616);
    std::uniform_real_distribution<> across(-0.5, 4.5), s(-1.0, 1.0);
    for (int k = 0; k < 300; ++k) {
        Vec3 o, d;
        if (k % 3 == 2) {
            o = {across(rng), across(rng), 0.2 * (k % 240)};
            d = normalized(Vec3{0.05 * s(rng), 0.05 * s(rng), s(rng)});
        } else {
            // On the lattice (along coincident faces and edges) or anywhere across the stack.
            const bool lattice = k % 6 < 2;
            o = lattice ? Vec3{double(k % 5), double(k / 5 % 5), 0}
                        : Vec3{across(rng), across(rng), 0};
            o.z = k % 2 == 0 ? -2.0 : 52.0;
            d = {0, 0, k % 2 == 0 ? 1.0 : -1.0};
        }
        for (int flags : {0, int(ConstDatabase::NearestOnly)}) {
            expectSameHits(flat, reference, o, d, flags);
            expectSameHits(chain, reference, o, d, flags);
        }
    }
}

// A long union along the line, then intersections with parts that begin late in it (an
// intersection's merge may pass over the fold's first intervals without looking at them): flush
// with a slab's face, an ulp off one, a sliver long, and an open sheet that leaves surfaces
// only; then unions again, the first a ball whose box the line crosses while the ball is missed.
TEST(TraceMemberSet, IntersectionsAfterLongUnionsAgreeWithMemberByMember) {
    SceneBuilder b;
    auto slab = b.box("slab", {0, 0, 0}, {4, 4, 0.5});
    auto ball = b.sphere("ball", {2, 2, 0}, 0.5);
    const double ulp = std::nextafter(30.0, 31.0) - 30.0;
    std::vector<P::Part> parts;
    for (int k = 0; k < 80; ++k) {
        const Affine at = translate({0, 0, 0.5 * k + (k % 2) * 0.25});
        parts.push_back(P::part(CsgOp::Union, slab, k % 3 == 0 ? at * shearZ() : at));
        if (k % 7 == 0)
            parts.push_back(P::part(CsgOp::Union, ball, at));
    }
    const std::uint32_t twice = doubledSheet(b);
    parts.push_back(P::part(CsgOp::Intersect, b.box("late", {-1, -1, 30}, {5, 5, 60})));
    parts.push_back(P::part(CsgOp::Intersect, b.box("ulp", {-1, -1, 30 + ulp}, {5, 5, 59})));
    parts.push_back(P::part(CsgOp::Intersect, b.box("sliver", {-2, -2, 32.5 - ulp}, {6, 6, 58})));
    parts.push_back(P::part(CsgOp::Intersect, twice, translate({0, 0, 38.125})));
    parts.push_back(P::part(CsgOp::Union, b.sphere("missed", {4.4, 4.4, 20}, 0.5)));
    parts.push_back(P::part(CsgOp::Union, slab, translate({0, 0, 70})));
    parts.push_back(P::part(CsgOp::Union, slab, translate({0, 0, 10})));
    const TwoForms f = bothForms(b, "capped", parts);
    std::mt19937 rng(1617);
    expectSameOnRays(b, f, rng, -1.0, 75.0, 300);
    // Along z through the sheets, the slabs' edges and the missed ball's box, both ways.
    expectSameAlongZ(b, f, {0.0, 0.5, 2.0, 4.0, 4.75}, {0.0, 2.0, 4.0, 4.75}, -2.0, 80.0);
}

// A pile of united slabs (some overlapping into longer intervals), then intersections and
// subtractions late in it, as a part is trimmed to length and has slots cut: an intersection
// that drops the fold's first intervals and clips the next, cuts that split a slab near either
// end of the fold, a run of two cuts that remove whole slabs, intersections with members of two
// intervals (one of the fold's intervals reaching over both), then unions again, near and far.
// Variants: a slab so thin that an intersection drops it (a fold holding it must not keep it
// unseen), and an open sheet crossed twice at one place (a list with no gaps) united or
// intersected last, into a fold that starts past its first intervals.
TEST(TraceMemberSet, LateIntersectionsAndCutsOfAPileAgreeWithMemberByMember) {
    enum Variant { Plain, Foil, UniteSheet, IntersectSheet };
    for (Variant variant : {Plain, Foil, UniteSheet, IntersectSheet}) {
        SCOPED_TRACE("variant " + std::to_string(int(variant)));
        SceneBuilder b;
        auto slab = b.box("slab", {0, 0, 0}, {4, 4, 0.5});
        auto cut = [&](const std::string& name, double z0, double z1) {
            return b.box(name, {-1, -1, z0}, {5, 5, z1});
        };
        // 80 slabs: met from the far side, the last ones land before 64 or more, and the fold
        // moves into its tree.
        std::vector<P::Part> parts;
        for (int k = 0; k < 80; ++k) {
            parts.push_back(P::part(CsgOp::Union, slab, translate({0, 0, double(k)})));
            if (k % 5 == 0)
                parts.push_back(P::part(CsgOp::Union, slab, translate({0, 0, k + 0.25})));
        }
        parts.push_back(P::part(CsgOp::Union, b.box("long", {0, 0, 10}, {4, 4, 12.5})));
        if (variant == Foil)
            parts.push_back(P::part(CsgOp::Union, b.box("foil", {0, 0, 6.7}, {4, 4, 6.7 + 2e-13})));
        parts.push_back(P::part(CsgOp::Intersect, cut("from 2.25", 2.25, 100)));
        parts.push_back(P::part(CsgOp::Subtract, cut("slot 3", 3.1, 3.2)));
        parts.push_back(P::part(CsgOp::Intersect, cut("to 57.25", -1, 57.25)));
        parts.push_back(P::part(CsgOp::Subtract, cut("slot 55", 55.1, 55.2)));
        parts.push_back(P::part(CsgOp::Subtract, cut("slab 4", 4, 4.5)));
        parts.push_back(P::part(CsgOp::Subtract, cut("slab 54", 53.9, 54.6)));
        auto two = [&](const std::string& name, double z0, double z1, double z2, double z3) {
            return b.group(name, {P::part(CsgOp::Union, cut(name + " a", z0, z1)),
                                  P::part(CsgOp::Union, cut(name + " b", z2, z3))});
        };
        parts.push_back(P::part(CsgOp::Intersect, two("two", 3, 50, 51, 57)));
        parts.push_back(P::part(CsgOp::Intersect, two("over one", 2, 10.75, 11, 56.25)));
        parts.push_back(P::part(CsgOp::Subtract, cut("slot 20", 20.2, 20.3)));
        if (variant == UniteSheet || variant == IntersectSheet) {
            const std::uint32_t twice = doubledSheet(b);
            const CsgOp op = variant == UniteSheet ? CsgOp::Union : CsgOp::Intersect;
            parts.push_back(P::part(op, twice, translate({0, 0, 30.25})));
        }
        if (variant != IntersectSheet) {
            parts.push_back(P::part(CsgOp::Union, slab, translate({0, 0, 2})));
            parts.push_back(P::part(CsgOp::Union, slab, translate({0, 0, 70})));
            parts.push_back(P::part(CsgOp::Intersect, cut("to 70.25", 0, 70.25)));
        }
        const TwoForms f = bothForms(b, "trimmed", parts);
        std::mt19937 rng(1603);
        expectSameOnRays(b, f, rng, -1.0, 85.0, 200);
        expectSameAlongZ(b, f, {0.0, 0.5, 2.0, 4.0}, {2.0}, -2.0, 90.0);
        // The scene is what it claims: along z the pile leaves many intervals, and the foil
        // is dropped by the intersections after it.
        ProgramOptions memberByMember;
        memberByMember.memberSetMinMembers = SIZE_MAX;
        const Selection reference(b.scene, b.meshes, {f.flat}, memberByMember);
        const std::vector<RecordedHit> hits = shoot(reference, {2, 2, -2}, {0, 0, 1}, 0);
        EXPECT_GT(hits.size(), variant == IntersectSheet ? 0u : 40u);
        for (const RecordedHit& h : hits)
            EXPECT_FALSE(h.tIn > 8.6 && h.tOut < 8.8) << "the foil at " << h.tIn;
    }
}

// A half-space placed with a scale of 1e-300 along x maps an origin a billion units out along x
// to an infinite x in its own frame; with its normal along z, its plane's equation then takes
// 0 x infinity, and the interval it gives ends at a NaN. Such a list is in no order a search may
// rely on: the unions that fold it, and the intersections after them, must give what the
// member-by-member fold gives, NaN ends included. The half-space comes among the unions, or
// united, intersected or cut after an intersection that left the fold starting past its first
// intervals.
TEST(TraceMemberSet, ANaNEndInAMemberKeepsTheFoldFromBeingSearched) {
    const double x0 = 1e9;
    for (int placing = 0; placing < 4; ++placing) {
        SCOPED_TRACE("placing " + std::to_string(placing));
        SceneBuilder b;
        auto slab = b.box("slab", {x0, 0, 0}, {x0 + 4, 4, 0.5});
        auto floor = b.halfspace("floor", {0, 0, 1}, 0);
        std::vector<P::Part> parts;
        for (int k = 0; k < 40; ++k) {
            parts.push_back(P::part(CsgOp::Union, slab, translate({0, 0, double(k)})));
            if (k == 20 && placing == 0)
                parts.push_back(P::part(CsgOp::Union, floor, scale({1e-300, 1, 1})));
        }
        parts.push_back(
            P::part(CsgOp::Intersect, b.box("late", {x0 - 1, -1, 30}, {x0 + 5, 5, 60})));
        if (placing > 0) {
            const CsgOp op[] = {CsgOp::Union, CsgOp::Union, CsgOp::Intersect, CsgOp::Subtract};
            parts.push_back(
                P::part(op[placing], floor, translate({0, 0, 33}) * scale({1e-300, 1, 1})));
        }
        parts.push_back(P::part(CsgOp::Union, slab, translate({0, 0, 45})));
        if (placing == 0) // after it, what the fold dropped first would be cut away again
            parts.push_back(
                P::part(CsgOp::Intersect, b.box("later", {x0 - 1, -1, 35}, {x0 + 5, 5, 60})));
        const TwoForms f = bothForms(b, "far", parts);
        expectSameAlongZ(b, f, {x0 + 1, x0 + 2.5}, {1.5}, -2.0, 70.0);
        // The scene is what it claims: the half-space's own interval ends at a NaN.
        const Program program = compileProgram(b.scene, b.meshes, {f.flat});
        bool nanEnd = false;
        for (const Leaf& leaf : program.leaves) {
            if (leaf.shape.kind != Kind::Halfspace)
                continue;
            IntervalList out;
            shapeIntervals(leaf.shape, leaf.pointToShape({x0 + 1, 1.5, -2.0}),
                           leaf.vectorToShape({0, 0, 1}), 0, out);
            for (const Interval& iv : out)
                nanEnd = nanEnd || std::isnan(iv.tIn) || std::isnan(iv.tOut);
        }
        EXPECT_TRUE(nanEnd);
    }
}

// A member the ray misses: a union gains nothing, a subtraction cuts nothing, and an
// intersection leaves nothing, from which later unions start again.
TEST(TraceMemberSet, MissedMembersFoldAsEmptySolids) {
    SceneBuilder b;
    std::vector<P::Part> parts;
    for (int i = 0; i < 10; ++i)
        parts.push_back(P::part(
            CsgOp::Union, b.box("u" + std::to_string(i), {2.0 * i, 0, 0}, {2.0 * i + 1, 1, 1})));
    parts.push_back(P::part(CsgOp::Subtract, b.box("far", {0, 50, 0}, {1, 51, 1})));
    const std::uint32_t unionsOnly = b.group("unions", parts);
    parts.push_back(P::part(CsgOp::Intersect, b.box("cap", {0, 0, 0}, {5, 1, 1})));
    const std::uint32_t capped = b.group("capped", parts);
    parts.push_back(P::part(CsgOp::Union, b.box("late", {0, 0, 3}, {1, 1, 4})));
    const std::uint32_t restarted = b.group("restarted", parts);

    const Vec3 down{0, 0, 1};
    struct Case {
        std::uint32_t object;
        Vec3 origin;
        std::vector<double> entries; // of every interval
    };
    const std::vector<Case> cases = {
        {unionsOnly, {10.5, 0.5, -1}, {1.0}}, // the far cut misses: nothing removed
        {capped, {10.5, 0.5, -1}, {}},        // the cap misses: nothing left
        {capped, {2.5, 0.5, -1}, {1.0}},      // the cap is met: the box stays
        {restarted, {0.5, 0.5, -1}, {1.0, 4.0}},
        {restarted, {10.5, 0.5, -1}, {}}, // neither the cap nor the late box is met
    };
    for (const Case& c : cases) {
        Selection sel(b.scene, b.meshes, {c.object});
        std::vector<RecordedHit> hits = shoot(sel, c.origin, down);
        std::vector<double> entries;
        for (const RecordedHit& h : hits)
            entries.push_back(h.tIn);
        EXPECT_EQ(entries, c.entries)
            << b.scene.objects[c.object].name << " " << describe(c.origin, down);
    }
}

// A hundred thousand copies of one sphere in a row are one member: the program holds one leaf.
TEST(TraceMemberSet, RepeatedNeighboursAreOneMember) {
    SceneBuilder b;
    auto ball = b.sphere("ball", {0, 0, 0}, 1.0);
    auto cut = b.box("cut", {-2, -2, 0.5}, {2, 2, 2});
    std::vector<P::Part> parts(100000, P::part(CsgOp::Union, ball));
    parts.insert(parts.end(), 1000, P::part(CsgOp::Subtract, cut));
    parts.push_back(P::part(CsgOp::Union, ball, translate({3, 0, 0})));
    parts.push_back(P::part(CsgOp::Union, ball, translate({3, 0, 0})));
    std::uint32_t many = b.group("many", parts);
    Program program = compileProgram(b.scene, b.meshes, {many});
    EXPECT_EQ(program.leaves.size(), 3u);
    Selection sel(b.scene, b.meshes, {many});
    std::vector<RecordedHit> hits = shoot(sel, {0, 0, -5}, {0, 0, 1});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].tIn, 4.0);
    EXPECT_EQ(hits[0].tOut, 5.5);
}

} // namespace
} // namespace OSTREL::detail::testing

namespace OSTREL::detail::testing {
namespace {

// A ray so nearly parallel to a half-space's plane that it would cross it only beyond the range
// of doubles. The solver's entry overflows to infinity; that is no hit, for the
// half-space alone and as a member of a large union, in full and nearest-only shots alike.
TEST(TraceMemberSet, AnEntryBeyondEveryDistanceIsNoHit) {
    SceneBuilder b;
    auto floor = b.halfspace("floor", {0, 0, 1}, -100);
    auto ball = b.sphere("ball", {0, 0, 0}, 0.45);
    std::vector<P::Part> parts;
    for (int i = 0; i < 12; ++i)
        parts.push_back(P::part(CsgOp::Union, ball, translate({double(i), 0, 0})));
    parts.push_back(P::part(CsgOp::Union, floor));
    auto lattice = b.group("lattice", parts);
    const Vec3 o{-1, -1, 5.8536377186879056e+170};
    const Vec3 d{5.8536377186879056e+170, 5.8536377186879056e+170, -1};
    for (std::uint32_t object : {floor, lattice}) {
        Selection sel(b.scene, b.meshes, {object});
        EXPECT_TRUE(shoot(sel, o, d).empty()) << b.scene.objects[object].name;
        EXPECT_TRUE(shoot(sel, o, d, ConstDatabase::NearestOnly).empty())
            << b.scene.objects[object].name;
    }
    // Still inside from the start along the same direction: the whole ray.
    Selection sel(b.scene, b.meshes, {floor});
    std::vector<RecordedHit> hits = shoot(sel, {-1, -1, -200}, d);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].tIn, 0.0);
}

} // namespace
} // namespace OSTREL::detail::testing
