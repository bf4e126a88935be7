// Booleans along a ray: intervals, the surfaces they start and end on, owners and colours, and
// how a shot reports them.
#include "trace_scene_test.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace OSTREL::detail::testing {
namespace {

using P = SceneBuilder;
const Vec3 X{1, 0, 0}, Z{0, 0, 1};

void expectVec(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

struct Span {
    double tIn, tOut;
    const char* owner;
};

void expectSpans(const std::vector<RecordedHit>& got, const std::vector<Span>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].tIn, want[i].tIn, 1e-9) << i;
        EXPECT_NEAR(got[i].tOut, want[i].tOut, 1e-9) << i;
        EXPECT_EQ(got[i].name, want[i].owner) << i;
    }
}

TEST(CsgBooleans, UnionMergesAndBelongsToWhereItStarts) {
    SceneBuilder b;
    auto a = b.sphere("a", {0, 0, 0}, 1);
    auto c = b.sphere("c", {1.5, 0, 0}, 1);
    auto twin = b.sphere("twin", {0, 0, 0}, 1);
    auto left = b.box("left", {0, 0, 0}, {1, 1, 1});
    auto right = b.box("right", {1, 0, 0}, {2, 1, 1});
    auto overlap = b.group("overlap", {P::part(CsgOp::Union, a), P::part(CsgOp::Union, c)});
    auto tie = b.group("tie", {P::part(CsgOp::Union, twin), P::part(CsgOp::Union, a)});
    auto touching =
        b.group("touching", {P::part(CsgOp::Union, left), P::part(CsgOp::Union, right)});

    Selection s1(b.scene, b.meshes, {overlap});
    auto hits = shoot(s1, {-5, 0, 0}, X);
    expectSpans(hits, {{4, 7.5, "a"}});
    expectVec(hits[0].nIn, -1.0 * X);
    expectVec(hits[0].nOut, X);
    expectSpans(shoot(s1, {5, 0, 0}, -1.0 * X), {{2.5, 6, "c"}});
    // Equal entries: the left operand owns.
    expectSpans(shoot(Selection(b.scene, b.meshes, {tie}), {-5, 0, 0}, X), {{4, 6, "twin"}});
    // Touching intervals merge.
    expectSpans(shoot(Selection(b.scene, b.meshes, {touching}), {-1, 0.5, 0.5}, X),
                {{1, 3, "left"}});
    // Several selected objects behave as their union.
    expectSpans(shoot(Selection(b.scene, b.meshes, {c, a}), {-5, 0, 0}, X), {{4, 7.5, "a"}});
}

TEST(CsgBooleans, IntersectionTakesLaterEntryEarlierExitLeftOwner) {
    SceneBuilder b;
    auto cube = b.box("cube", {0, 0, 0}, {2, 2, 2});
    auto ball = b.sphere("ball", {2, 1, 1}, 1);
    b.colour(cube, 255, 0, 0);
    b.colour(ball, 0, 0, 255);
    auto both = b.group("both", {P::part(CsgOp::Union, cube), P::part(CsgOp::Intersect, ball)});
    auto hits = shoot(Selection(b.scene, b.meshes, {both}), {-5, 1, 1}, X);
    expectSpans(hits, {{6, 7, "cube"}});
    expectVec(hits[0].nIn, -1.0 * X); // the ball's surface
    expectVec(hits[0].nOut, X);       // the cube's face
    EXPECT_TRUE(hits[0].hasColor);
    EXPECT_EQ(hits[0].rgb[0], 1.0);
    EXPECT_EQ(hits[0].rgb[2], 0.0);
    // Disjoint or only touching: nothing.
    auto far = b.sphere("far", {5, 1, 1}, 1);
    auto none = b.group("none", {P::part(CsgOp::Union, cube), P::part(CsgOp::Intersect, far)});
    EXPECT_TRUE(shoot(Selection(b.scene, b.meshes, {none}), {-5, 1, 1}, X).empty());
    auto kiss = b.box("kiss", {2, 0, 0}, {3, 2, 2});
    auto touch = b.group("touch", {P::part(CsgOp::Union, cube), P::part(CsgOp::Intersect, kiss)});
    EXPECT_TRUE(shoot(Selection(b.scene, b.meshes, {touch}), {-5, 1, 1}, X).empty());
}

// A block drilled through along z: the hole's wall is the drill's surface turned outward, in
// the block's colour and name.
TEST(CsgBooleans, DrilledHoleWallFacesOutInOwnersColour) {
    SceneBuilder b;
    auto block = b.box("block", {-1, -1, -1}, {1, 1, 1});
    auto drill = b.cylinder("drill", {0, 0, -2}, {0, 0, 4}, 0.5);
    b.colour(block, 0, 255, 0);
    b.colour(drill, 255, 0, 0);
    auto part = b.group("part", {P::part(CsgOp::Union, block), P::part(CsgOp::Subtract, drill)});
    Selection sel(b.scene, b.meshes, {part});

    auto hits = shoot(sel, {-5, 0, 0}, X);
    expectSpans(hits, {{4, 4.5, "block"}, {5.5, 6, "block"}});
    expectVec(hits[0].nIn, -1.0 * X);
    expectVec(hits[0].nOut, X);       // into the hole: the wall faces the hole
    expectVec(hits[1].nIn, -1.0 * X); // the far wall faces the ray
    for (const auto& h : hits) {
        EXPECT_TRUE(h.hasColor);
        EXPECT_EQ(h.rgb[1], 1.0);
        EXPECT_EQ(h.rgb[0], 0.0);
    }
    // From inside the hole, the first thing seen is the wall.
    hits = shoot(sel, {0, 0, 0}, X);
    expectSpans(hits, {{0.5, 1, "block"}});
    expectVec(hits[0].nIn, -1.0 * X);
    // Down the hole: nothing; from inside the material: a cut face at the origin.
    EXPECT_TRUE(shoot(sel, {0, 0, -5}, Z).empty());
    hits = shoot(sel, {0.75, 0, 0}, Z);
    expectSpans(hits, {{0, 1, "block"}});
    expectVec(hits[0].nIn, -1.0 * Z);
    // A drill that only touches the end of an interval leaves the block's own face.
    auto flush = b.box("flush", {1, -2, -2}, {3, 2, 2});
    auto trimmed =
        b.group("trimmed", {P::part(CsgOp::Union, block), P::part(CsgOp::Subtract, flush)});
    hits = shoot(Selection(b.scene, b.meshes, {trimmed}), {-5, 0.75, 0}, X);
    expectSpans(hits, {{4, 6, "block"}});
}

TEST(CsgBooleans, ColourIsInnermostExplicitOnThePath) {
    SceneBuilder b;
    auto plain = b.sphere("plain", {0, 0, 0}, 1);
    auto blue = b.sphere("blue", {3, 0, 0}, 1);
    b.colour(blue, 0, 0, 255);
    auto inner = b.group("inner", {P::part(CsgOp::Union, plain), P::part(CsgOp::Union, blue)});
    auto outer = b.group("outer", {P::part(CsgOp::Union, inner)});
    b.colour(outer, 255, 0, 0);
    auto bare = b.group("bare", {P::part(CsgOp::Union, inner)});

    auto hits = shoot(Selection(b.scene, b.meshes, {outer}), {-5, 0, 0}, X);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_TRUE(hits[0].hasColor);
    EXPECT_EQ(hits[0].rgb[0], 1.0); // from the group
    EXPECT_EQ(hits[1].rgb[2], 1.0); // its own
    EXPECT_EQ(hits[1].rgb[0], 0.0);
    hits = shoot(Selection(b.scene, b.meshes, {bare}), {-5, 0, 0}, X);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_FALSE(hits[0].hasColor);
    EXPECT_EQ(hits[0].rgb[0], 0.0);
    EXPECT_TRUE(hits[1].hasColor);
    // Selecting a member directly: only the colours from it down count.
    hits = shoot(Selection(b.scene, b.meshes, {inner}), {-5, 0, 0}, X);
    EXPECT_FALSE(hits[0].hasColor);
}

// The renderer's recorder: keeps the last coloured hit it is given.
class LastColoured : public ConstDatabase::HitCallback {
public:
    bool operator()(const ConstDatabase::Hit& h) override {
        ++calls;
        if (h.ColorAvailable()) {
            seen = true;
            tIn = h.DistanceIn();
        }
        return true;
    }
    int calls = 0;
    bool seen = false;
    double tIn = -1;
};

TEST(CsgBooleans, NearestOnlyAndCallbackStop) {
    SceneBuilder b;
    auto first = b.sphere("first", {0, 0, 0}, 1);
    auto second = b.sphere("second", {4, 0, 0}, 1);
    auto third = b.sphere("third", {8, 0, 0}, 1);
    b.colour(second, 10, 20, 30);
    b.colour(third, 10, 20, 30);
    auto row = b.group("row", {P::part(CsgOp::Union, first), P::part(CsgOp::Union, second),
                               P::part(CsgOp::Union, third)});
    Selection sel(b.scene, b.meshes, {row});
    Ray3D ray{Vector3D(-5, 0, 0), Vector3D(1, 0, 0)};

    expectSpans(shoot(sel, {-5, 0, 0}, X), {{4, 6, "first"}, {8, 10, "second"}, {12, 14, "third"}});
    Recorder two(2);
    sel.shoot(ray, two, 0);
    EXPECT_EQ(two.hits.size(), 2u);
    // Other flag bits are ignored.
    expectSpans(shoot(sel, {-5, 0, 0}, X, ConstDatabase::NearestOnly | 6), {{4, 6, "first"}});
    // An uncoloured nearest solid hides the coloured ones behind it.
    LastColoured recorder;
    sel.shoot(ray, recorder, ConstDatabase::NearestOnly);
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_FALSE(recorder.seen);
    // Past the first one, the nearest is coloured.
    LastColoured from;
    sel.shoot(Ray3D{Vector3D(2, 0, 0), Vector3D(1, 0, 0)}, from, ConstDatabase::NearestOnly);
    EXPECT_EQ(from.calls, 1);
    EXPECT_TRUE(from.seen);
    EXPECT_NEAR(from.tIn, 1, 1e-12);
}

TEST(CsgBooleans, InvalidRaysReportNothing) {
    SceneBuilder b;
    auto all = b.halfspace("all", {0, 0, 1}, 100);
    Selection sel(b.scene, b.meshes, {all});
    ASSERT_EQ(shoot(sel, {0, 0, 0}, X).size(), 1u);
    const double nan = std::nan(""), inf = INFINITY;
    const Vec3 bad[][2] = {{{0, 0, 0}, {0, 0, 0}},
                           {{nan, 0, 0}, X},
                           {{0, inf, 0}, X},
                           {{0, 0, 0}, {0, nan, 1}},
                           {{0, 0, 0}, {inf, 0, 0}}};
    for (const auto& r : bad)
        EXPECT_TRUE(shoot(sel, r[0], r[1]).empty());
}

// A grid of spheres each minus a corner box, as a renderer would shoot it: the union's BVH must
// agree with the shape of every cell, for the nearest hit and for the full list.
TEST(CsgBooleans, LargeUnionOfDrilledSpheres) {
    SceneBuilder b;
    const int n = 12;
    std::vector<SceneBuilder::Part> cells;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            std::string id = std::to_string(i) + "_" + std::to_string(j);
            auto s = b.sphere("s" + id, {i + 0.5, j + 0.5, 0}, 0.45);
            auto c = b.box("c" + id, {i + 0.6, j + 0.6, -1}, {i + 1.0, j + 1.0, 0.1});
            cells.push_back(P::part(
                CsgOp::Union,
                b.group("cell" + id, {P::part(CsgOp::Union, s), P::part(CsgOp::Subtract, c)})));
        }
    Selection sel(b.scene, b.meshes, {b.group("grid", cells)});
    auto bounds = sel.bounds();
    expectVec(bounds.lo, {0.05, 0.05, -0.45});
    expectVec(bounds.hi, {n - 0.05, n - 0.05, 0.45});
    std::mt19937 rng(7);
    std::uniform_real_distribution<> u(0, n);
    int hitCount = 0;
    for (int k = 0; k < 2000; ++k) {
        double x = u(rng), y = u(rng);
        int i = int(x), j = int(y);
        double fx = x - i - 0.5, fy = y - j - 0.5, rr = 0.45 * 0.45 - fx * fx - fy * fy;
        bool inCorner = x - i > 0.6 && y - j > 0.6;
        auto all = shoot(sel, {x, y, -10}, Z);
        auto nearest = shoot(sel, {x, y, -10}, Z, ConstDatabase::NearestOnly);
        ASSERT_EQ(all.size() > 0, nearest.size() > 0);
        double h = rr > 0 ? std::sqrt(rr) : 0.0;
        double tIn = inCorner ? 10.1 : 10 - h;
        if (rr <= 1e-9 || (inCorner && h <= 0.1 + 1e-9)) {
            EXPECT_TRUE(all.empty()) << x << " " << y;
            continue;
        }
        ASSERT_EQ(all.size(), 1u) << x << " " << y;
        ++hitCount;
        EXPECT_NEAR(all[0].tIn, tIn, 1e-9);
        EXPECT_NEAR(all[0].tOut, 10 + h, 1e-9);
        EXPECT_EQ(all[0].name, "s" + std::to_string(i) + "_" + std::to_string(j));
        EXPECT_EQ(nearest[0].tIn, all[0].tIn);
        EXPECT_EQ(nearest[0].tOut, all[0].tOut);
        EXPECT_EQ(nearest[0].name, all[0].name);
        expectVec(nearest[0].nIn, all[0].nIn);
    }
    EXPECT_GT(hitCount, 1000);
}

// Groups nested as deep as the format allows, both ways round: the lists outgrow the stack
// buffers, and neither flattening nor shooting recurses.
TEST(CsgBooleans, NestingAsDeepAsTheFormatAllows) {
    const int depth = int(limits::maxDepth);
    SceneBuilder b;
    std::uint32_t leftDeep = b.sphere("l0", {0, 0, 0}, 1), rightDeep = b.sphere("r0", {0, 0, 0}, 1);
    for (int k = 1; k < depth; ++k) {
        auto ls = b.sphere("l" + std::to_string(k), {3.0 * k, 0, 0}, 1);
        auto rs = b.sphere("r" + std::to_string(k), {3.0 * k, 0, 0}, 1);
        leftDeep = b.group("lg" + std::to_string(k),
                           {P::part(CsgOp::Union, leftDeep), P::part(CsgOp::Union, ls)});
        rightDeep = b.group("rg" + std::to_string(k),
                            {P::part(CsgOp::Union, rs), P::part(CsgOp::Union, rightDeep)});
    }
    for (std::uint32_t root : {leftDeep, rightDeep}) {
        Selection sel(b.scene, b.meshes, {root});
        auto hits = shoot(sel, {-5, 0, 0}, X);
        ASSERT_EQ(hits.size(), std::size_t(depth));
        for (int k = 0; k < depth; k += 97) {
            EXPECT_NEAR(hits[k].tIn, 4 + 3.0 * k, 1e-9);
            EXPECT_EQ(hits[k].name.substr(1), std::to_string(k));
        }
        EXPECT_NEAR(sel.bounds().hi.x, 3.0 * (depth - 1) + 1, 1e-9);
    }
}

// Shots from several threads at once give what one thread gives.
TEST(CsgBooleans, ConcurrentShotsAgree) {
    SceneBuilder b;
    std::vector<SceneBuilder::Part> parts;
    for (int k = 0; k < 30; ++k) {
        auto s = b.sphere("s" + std::to_string(k), {0.3 * k, 0.1 * (k % 7), 0}, 0.5);
        auto c = b.cylinder("c" + std::to_string(k), {0.3 * k, -1, 0}, {0, 2, 0}, 0.2);
        parts.push_back(P::part(CsgOp::Union,
                                b.group("g" + std::to_string(k),
                                        {P::part(CsgOp::Union, s), P::part(CsgOp::Subtract, c)})));
    }
    Selection sel(b.scene, b.meshes, {b.group("all", parts)});
    auto rayOf = [](int i) { return Vec3{-1 + 0.0123 * i, 0.37 - 0.001 * i, -5}; };
    std::vector<std::vector<RecordedHit>> want;
    for (int i = 0; i < 800; ++i)
        want.push_back(shoot(sel, rayOf(i), Z, i % 2));
    std::vector<int> bad(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 800; ++i) {
                auto got = shoot(sel, rayOf(i), Z, i % 2);
                bool same = got.size() == want[i].size();
                for (std::size_t k = 0; same && k < got.size(); ++k)
                    same = got[k].tIn == want[i][k].tIn && got[k].name == want[i][k].name;
                bad[t] += same ? 0 : 1;
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
}

} // namespace
} // namespace OSTREL::detail::testing
