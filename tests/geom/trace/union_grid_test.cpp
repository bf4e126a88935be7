// The member grid of large unions: its walk must visit every member whose box a ray meets, and a
// nearest hit found through it must be the first interval of the full shot.
#include "member_grid.h"
#include "program.h"
#include "trace_scene_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace OSTREL::detail {
namespace {

using testing::RecordedHit;
using testing::SceneBuilder;
using P = SceneBuilder;

struct Layout {
    const char* name;
    int count[3];  // members along each axis
    double pitch;  // distance between neighbours
    double size;   // edge of each member's box
    Vec3 offset;   // of the whole lattice
    double jitter; // random shift of each member, in pitches
};

std::vector<BvhPrim> lattice(const Layout& l, std::mt19937& rng) {
    std::uniform_real_distribution<> u(-1.0, 1.0);
    std::vector<BvhPrim> prims;
    for (int z = 0; z < l.count[2]; ++z)
        for (int y = 0; y < l.count[1]; ++y)
            for (int x = 0; x < l.count[0]; ++x) {
                Vec3 c = l.offset + l.pitch * Vec3{double(x), double(y), double(z)};
                c = c + l.jitter * l.pitch * Vec3{u(rng), u(rng), u(rng)};
                Vec3 h{0.5 * l.size, 0.5 * l.size, 0.5 * l.size};
                BvhPrim p;
                p.box = BvhBox::fromDouble(c - h, c + h);
                p.id = std::uint32_t(prims.size());
                prims.push_back(p);
            }
    return prims;
}

// Rays of every sort for a lattice: oblique ones from outside and inside, and rays along the
// axes on the planes where boxes and cells meet.
std::vector<std::pair<Vec3, Vec3>> raysFor(const Layout& l, std::mt19937& rng) {
    Vec3 extent = l.pitch * Vec3{double(l.count[0]), double(l.count[1]), double(l.count[2])};
    std::uniform_real_distribution<> u(-0.2, 1.2), s(-1.0, 1.0);
    std::vector<std::pair<Vec3, Vec3>> rays;
    auto inside = [&] {
        return l.offset + Vec3{u(rng) * extent.x, u(rng) * extent.y, u(rng) * extent.z};
    };
    for (int k = 0; k < 300; ++k)
        rays.push_back({inside(), normalized(Vec3{s(rng), s(rng), s(rng)})});
    for (int k = 0; k < 300; ++k) {
        int axis = k % 3;
        Vec3 o = inside();
        // On a face plane of the lattice's boxes or half way between them.
        for (int a = 0; a < 3; ++a) {
            if (a == axis)
                continue;
            int i = int(std::floor(u(rng) * l.count[a]));
            double face = l.offset[a] + i * l.pitch + (k % 2 ? 0.5 * l.size : 0.5 * l.pitch);
            o[a] = face;
        }
        Vec3 d;
        d[axis] = k % 4 < 2 ? 1.0 : -1.0;
        if (k % 5 == 0)
            d[(axis + 1) % 3] = 1e-13; // nearly along the planes
        if (k % 5 == 1)
            d[(axis + 2) % 3] = -1e-320; // a component whose inverse overflows
        rays.push_back({o, normalized(d)});
    }
    return rays;
}

class GridWalk : public ::testing::TestWithParam<Layout> {};

// Once each, with the entry of the tree's test, from the origin on or along the whole line (as
// the nearest walk of unions and subtractions asks).
TEST_P(GridWalk, VisitsExactlyTheMembersWhoseBoxesTheRayMeets) {
    const Layout& l = GetParam();
    std::mt19937 rng(11);
    std::vector<BvhPrim> prims = lattice(l, rng);
    MemberGrid grid = MemberGrid::build(prims);
    ASSERT_FALSE(grid.empty());
    for (double tMin : {0.0, -double(INFINITY)}) {
        for (const auto& [o, d] : raysFor(l, rng)) {
            BvhRay ray(o, d);
            std::map<std::uint32_t, double> expected;
            for (const BvhPrim& p : prims) {
                double t;
                if (ray.hits(p.box, tMin, INFINITY, t))
                    expected[p.id] = t;
            }
            std::map<std::uint32_t, double> visited;
            int visits = 0;
            double tMax = INFINITY;
            ASSERT_TRUE(grid.walk(o, d, tMin, tMax, [&](std::uint32_t m, double t, double&) {
                visited[m] = t;
                ++visits;
            }));
            ASSERT_EQ(visited, expected) << l.name << ": ray from " << o.x << " " << o.y << " "
                                         << o.z << " along " << d.x << " " << d.y << " " << d.z;
            ASSERT_EQ(visits, int(visited.size()))
                << l.name << ": a member visited twice, ray from " << o.x << " " << o.y << " "
                << o.z << " along " << d.x << " " << d.y << " " << d.z;
        }
    }
}

// As the nearest-hit search uses it: each member met lowers the limit to where its box ends, and
// every member whose box meets the segment up to the final limit must have been visited.
TEST_P(GridWalk, VisitsEveryMemberBeforeTheLimitItLowers) {
    const Layout& l = GetParam();
    std::mt19937 rng(23);
    std::vector<BvhPrim> prims = lattice(l, rng);
    MemberGrid grid = MemberGrid::build(prims);
    ASSERT_FALSE(grid.empty());
    for (const auto& [o, d] : raysFor(l, rng)) {
        BvhRay ray(o, d);
        std::set<std::uint32_t> visited;
        double tMax = INFINITY;
        ASSERT_TRUE(grid.walk(o, d, 0.0, tMax, [&](std::uint32_t m, double, double& limit) {
            visited.insert(m);
            double tEnter, exit = INFINITY;
            // The box's exit: the largest limit for which the box is still met from its entry.
            for (int a = 0; a < 3; ++a) {
                if (d[a] == 0.0)
                    continue;
                double t1 = ((d[a] > 0 ? prims[m].box.hi[a] : prims[m].box.lo[a]) - o[a]) / d[a];
                exit = std::min(exit, t1);
            }
            if (ray.hits(prims[m].box, 0.0, exit, tEnter))
                limit = std::min(limit, exit);
        }));
        for (const BvhPrim& p : prims) {
            double t;
            if (!ray.hits(p.box, 0.0, tMax, t))
                continue;
            ASSERT_TRUE(visited.count(p.id))
                << l.name << ": member " << p.id << " met at " << t << " before the limit " << tMax
                << ", ray from " << o.x << " " << o.y << " " << o.z << " along " << d.x << " "
                << d.y << " " << d.z;
        }
    }
}

TEST_P(GridWalk, LeavesRaysFarAwayToTheTree) {
    const Layout& l = GetParam();
    std::mt19937 rng(3);
    MemberGrid grid = MemberGrid::build(lattice(l, rng));
    ASSERT_FALSE(grid.empty());
    Vec3 far = l.offset + Vec3{0, 0, -1e9 * l.pitch * l.count[0]};
    double tMax = INFINITY;
    int visits = 0;
    EXPECT_FALSE(
        grid.walk(far, {0, 0, 1}, 0.0, tMax, [&](std::uint32_t, double, double&) { ++visits; }));
    EXPECT_EQ(visits, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lattices, GridWalk,
    ::testing::Values(Layout{"flat", {30, 30, 1}, 1.0, 0.9, {0.5, 0.5, 0}, 0.0},
                      Layout{"cubic", {10, 10, 10}, 1.0, 0.8, {0, 0, 0}, 0.0},
                      Layout{"touching", {12, 12, 3}, 1.0, 1.0, {-6, -6, 0}, 0.0},
                      Layout{"overlapping", {12, 12, 1}, 1.0, 1.15, {0, 0, 0}, 0.0},
                      Layout{"jittered", {8, 8, 8}, 2.0, 1.2, {1, 2, 3}, 0.4},
                      Layout{"small_and_far", {20, 20, 2}, 1e-2, 8e-3, {1e3, -3e2, 7}, 0.1},
                      // Rows of 40 overlapping boxes, many listed in two cells each.
                      Layout{"long_rows", {40, 40, 1}, 1.0, 1.15, {0, 0, 0}, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GridBuild, DeclinesFewMembersAndPiledOnes) {
    std::mt19937 rng(5);
    // Too few for a grid to pay.
    EXPECT_TRUE(MemberGrid::build(lattice({"few", {4, 4, 1}, 1, 0.9, {0, 0, 0}, 0}, rng)).empty());
    // A hundred boxes in one place: every cell that lists one lists them all.
    EXPECT_TRUE(
        MemberGrid::build(lattice({"pile", {100, 1, 1}, 1e-9, 1.0, {0, 0, 0}, 0}, rng)).empty());
}

// A union of many placed parts, the members of each of the forms the nearest walk runs: a
// primitive, a primitive minus or and another, and a group of three.
std::uint32_t partsLattice(SceneBuilder& b, int n, double pitch, std::mt19937& rng) {
    std::uniform_real_distribution<> angle(0, 360), s(-1, 1);
    std::vector<P::Part> parts;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            std::string id = std::to_string(i) + "_" + std::to_string(j);
            Affine place = testing::translate({i * pitch, j * pitch, 0}) *
                           testing::rotate({s(rng), s(rng), s(rng) + 2}, angle(rng));
            std::uint32_t part;
            switch ((i + 2 * j) % 4) {
            case 0:
                part = b.sphere("s" + id, {0, 0, 0}, 0.45);
                break;
            case 1: {
                auto ball = b.sphere("b" + id, {0, 0, 0}, 0.45);
                auto cut = b.box("c" + id, {0.1, 0.1, -1}, {1, 1, 0.1});
                part =
                    b.group("d" + id, {P::part(CsgOp::Union, ball), P::part(CsgOp::Subtract, cut)});
                break;
            }
            case 2: {
                auto rod = b.cylinder("r" + id, {0, 0, -0.4}, {0, 0, 0.8}, 0.3);
                auto cap = b.box("k" + id, {-0.35, -0.35, -0.35}, {0.35, 0.35, 0.35});
                part =
                    b.group("i" + id, {P::part(CsgOp::Union, rod), P::part(CsgOp::Intersect, cap)});
                break;
            }
            default: {
                auto hub = b.box("h" + id, {-0.4, -0.4, -0.2}, {0.4, 0.4, 0.2});
                auto ring = b.torus("t" + id, {0, 0, 0}, {0, 0, 1}, 0.3, 0.1);
                auto hole = b.cylinder("o" + id, {0, 0, -1}, {0, 0, 2}, 0.15);
                part = b.group("g" + id, {P::part(CsgOp::Union, hub), P::part(CsgOp::Union, ring),
                                          P::part(CsgOp::Subtract, hole)});
                break;
            }
            }
            parts.push_back(P::part(CsgOp::Union, part, place));
        }
    return b.group("lattice", parts);
}

void expectSameFirstHit(const Selection& sel, Vec3 o, Vec3 d) {
    std::vector<RecordedHit> all = testing::shoot(sel, o, d);
    std::vector<RecordedHit> nearest = testing::shoot(sel, o, d, ConstDatabase::NearestOnly);
    ASSERT_EQ(nearest.size(), std::min<std::size_t>(all.size(), 1))
        << "ray from " << o.x << " " << o.y << " " << o.z << " along " << d.x << " " << d.y << " "
        << d.z;
    if (all.empty())
        return;
    EXPECT_EQ(nearest[0].tIn, all[0].tIn);
    EXPECT_EQ(nearest[0].tOut, all[0].tOut);
    EXPECT_EQ(nearest[0].name, all[0].name);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(nearest[0].nIn[a], all[0].nIn[a]);
        EXPECT_EQ(nearest[0].nOut[a], all[0].nOut[a]);
    }
}

TEST(TraceUnionGrid, NearestHitIsTheFirstIntervalOfTheFullShot) {
    // Apart, touching and overlapping neighbours: the last make the union's interval a chain.
    for (double pitch : {1.0, 0.8}) {
        std::mt19937 rng(17);
        SceneBuilder b;
        const int n = 14;
        std::uint32_t root = partsLattice(b, n, pitch, rng);
        Program program = compileProgram(b.scene, b.meshes, {root});
        ASSERT_GE(program.rootSet, 0);
        ASSERT_FALSE(program.sets[std::size_t(program.rootSet)].grid.empty()) << pitch;
        Selection sel(b.scene, b.meshes, {root});
        std::uniform_real_distribution<> u(-1.0, n * pitch + 1.0), s(-1.0, 1.0);
        for (int k = 0; k < 1500; ++k) {
            Vec3 o{u(rng), u(rng), k % 3 == 0 ? s(rng) : -5.0};
            Vec3 d = k % 2 ? Vec3{0, 0, 1} : normalized(Vec3{s(rng), s(rng), s(rng)});
            if (k % 7 == 0)
                o.x = std::round(o.x / pitch) * pitch + 0.5 * pitch; // between neighbours
            expectSameFirstHit(sel, o, d);
        }
    }
}

} // namespace
} // namespace OSTREL::detail
