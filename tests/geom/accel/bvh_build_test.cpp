// BVH build invariants and traversal against brute force.
#include "bvh.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <vector>

namespace OSTREL::detail {
namespace {

bool contains(const BvhBox& outer, const BvhBox& inner) {
    for (int a = 0; a < 3; ++a)
        if (inner.lo[a] < outer.lo[a] || inner.hi[a] > outer.hi[a])
            return false;
    return true;
}

// Boxes of the kinds that stress a builder.
std::vector<BvhPrim> makeBoxes(const std::string& kind, int n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-10, 10), s(0, 0.5);
    std::vector<BvhPrim> prims(n);
    for (int i = 0; i < n; ++i) {
        Vec3 c{u(rng), u(rng), u(rng)};
        if (kind == "coincident")
            c = {1, 2, 3};
        else if (kind == "line")
            c = {std::ldexp(1.0, i % 60) * 1e-9, 0, 0}; // spread over many orders of magnitude
        else if (kind == "flat")
            c.z = 0;
        else if (kind == "huge" && i % 3 == 0)
            c.x = i % 2 ? 1e300 : -1e300; // beyond float: boxes round out to infinity
        Vec3 e{s(rng), s(rng), kind == "flat" ? 0.0 : s(rng)};
        if (kind == "vast" && i % 3 == 0)
            e.x = 3e38; // within float, but not its extent: the box's area is infinite
        prims[i].box = BvhBox::fromDouble(c - e, c + e);
        prims[i].id = static_cast<std::uint32_t>(i);
    }
    return prims;
}

// Whether `box` is exactly the union of `parts` (by value: a zero's sign may differ).
bool isUnion(const BvhBox& box, std::initializer_list<const BvhBox*> parts) {
    BvhBox u;
    for (const BvhBox* b : parts)
        u.extend(*b);
    for (int a = 0; a < 3; ++a)
        if (!(u.lo[a] == box.lo[a] && u.hi[a] == box.hi[a]))
            return false;
    return true;
}

struct Walk {
    std::vector<int> seen;
    int maxDepth = 0;
};

void check(const Bvh& bvh, const std::vector<BvhPrim>& prims, std::uint32_t node, int depth,
           Walk& w) {
    const BvhNode& n = bvh.nodes()[node];
    w.maxDepth = std::max(w.maxDepth, depth);
    if (n.isLeaf()) {
        ASSERT_LE(n.offset + n.count, bvh.order().size());
        BvhBox leafUnion;
        for (std::uint32_t i = n.offset; i < n.offset + n.count; ++i) {
            std::uint32_t id = bvh.order()[i];
            ASSERT_LT(id, prims.size());
            ++w.seen[id];
            EXPECT_TRUE(contains(n.box, prims[id].box)) << "leaf " << node << " prim " << id;
            leafUnion.extend(prims[id].box);
        }
        EXPECT_TRUE(isUnion(n.box, {&leafUnion})) << "leaf " << node << " is not tight";
        return;
    }
    ASSERT_GT(n.offset, node + 1);
    ASSERT_LT(n.offset, bvh.nodes().size());
    EXPECT_TRUE(contains(n.box, bvh.nodes()[node + 1].box)) << "node " << node;
    EXPECT_TRUE(contains(n.box, bvh.nodes()[n.offset].box)) << "node " << node;
    EXPECT_TRUE(isUnion(n.box, {&bvh.nodes()[node + 1].box, &bvh.nodes()[n.offset].box}))
        << "node " << node << " is not tight";
    check(bvh, prims, node + 1, depth + 1, w);
    check(bvh, prims, n.offset, depth + 1, w);
}

class BvhBuild : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(BvhBuild, HoldsEveryPrimitiveOnceInNestedBoxes) {
    auto [kind, n] = GetParam();
    std::vector<BvhPrim> prims = makeBoxes(kind, n, 11);
    Bvh bvh = Bvh::build(prims, 4);
    ASSERT_FALSE(bvh.empty());
    Walk w;
    w.seen.assign(n, 0);
    check(bvh, prims, 0, 1, w);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(w.seen[i], 1) << "primitive " << i;
    EXPECT_LE(w.maxDepth, Bvh::kMaxDepth);
    // Leaves hold a handful, even where centres coincide.
    for (const BvhNode& node : bvh.nodes())
        EXPECT_LE(node.count, 4);
}

INSTANTIATE_TEST_SUITE_P(Shapes, BvhBuild,
                         ::testing::Combine(::testing::Values("random", "coincident", "line",
                                                              "flat", "huge"),
                                            ::testing::Values(1, 2, 5, 3000)));

// Large enough that the top of the tree is built on several threads and spliced together.
INSTANTIATE_TEST_SUITE_P(Large, BvhBuild,
                         ::testing::Values(std::make_tuple(std::string("random"), 300000)));

// Every node the surface area heuristic splits is split where a plain evaluation of all the
// bucket boundaries finds the least cost (the first of equal ones), and a range of at most four
// is kept as a leaf exactly when no split costs less than its count. The reference bins the
// node's primitives into the builder's twelve buckets along the axis of the widest centres and
// costs every boundary in full, so a builder that skips or misjudges a boundary (small ranges
// leave most buckets empty) takes another split and fails.
struct SahReference {
    static constexpr int kBuckets = 12;
    static constexpr float kNodeCost = 2.0f;

    const Bvh& bvh;
    const std::vector<BvhPrim>& prims;
    std::vector<std::uint32_t> first, count;
    int checked = 0;

    SahReference(const Bvh& b, const std::vector<BvhPrim>& p) : bvh(b), prims(p) {
        const std::size_t n = bvh.nodes().size();
        first.resize(n);
        count.resize(n);
        for (std::size_t i = n; i-- > 0;) {
            const BvhNode& node = bvh.nodes()[i];
            first[i] = node.isLeaf() ? node.offset : first[i + 1];
            count[i] = node.isLeaf() ? node.count : count[i + 1] + count[node.offset];
        }
    }
    const BvhBox& boxOf(std::uint32_t slot) const { return prims[bvh.order()[slot]].box; }

    void check(std::uint32_t node) {
        const BvhNode& n = bvh.nodes()[node];
        const std::uint32_t begin = first[node], end = begin + count[node];
        if (count[node] > 1) {
            float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
            for (std::uint32_t i = begin; i < end; ++i)
                for (int a = 0; a < 3; ++a) {
                    const float c = boxOf(i).lo[a] + boxOf(i).hi[a];
                    lo[a] = std::min(lo[a], c);
                    hi[a] = std::max(hi[a], c);
                }
            int axis = 0;
            for (int a = 1; a < 3; ++a)
                if (hi[a] - lo[a] > hi[axis] - lo[axis])
                    axis = a;
            const float extent = hi[axis] - lo[axis], scale = kBuckets / extent;
            if (extent > 0.0f && std::isfinite(extent) && std::isfinite(scale))
                checkSplit(node, n, begin, end, axis, lo[axis], scale);
        }
        if (!n.isLeaf()) {
            check(node + 1);
            check(n.offset);
        }
    }

    void checkSplit(std::uint32_t node, const BvhNode& n, std::uint32_t begin, std::uint32_t end,
                    int axis, float lo, float scale) {
        auto bucketOf = [&](std::uint32_t slot) {
            const float f = (boxOf(slot).lo[axis] + boxOf(slot).hi[axis] - lo) * scale;
            return f >= 0.0f ? (f < kBuckets ? static_cast<int>(f) : kBuckets - 1) : 0;
        };
        float cost[kBuckets - 1];
        for (int k = 0; k < kBuckets - 1; ++k) {
            BvhBox left, right;
            std::uint32_t nl = 0, nr = 0;
            for (std::uint32_t i = begin; i < end; ++i) {
                const bool isLeft = bucketOf(i) <= k;
                (isLeft ? left : right).extend(boxOf(i));
                ++(isLeft ? nl : nr);
            }
            cost[k] = nl * left.halfArea() + nr * right.halfArea();
        }
        int best = 0;
        for (int k = 1; k < kBuckets - 1; ++k)
            if (cost[k] < cost[best])
                best = k;
        const float area = n.box.halfArea();
        const float splitCost = kNodeCost + (area > 0.0f ? cost[best] / area : 0.0f);
        const std::uint32_t size = end - begin;
        ++checked;
        if (size <= 4 && splitCost >= static_cast<float>(size)) {
            EXPECT_TRUE(n.isLeaf()) << "node " << node << " of " << size << " should be a leaf";
            return;
        }
        ASSERT_FALSE(n.isLeaf()) << "node " << node << " of " << size << " should be split";
        const std::uint32_t mid = begin + count[node + 1];
        for (std::uint32_t i = begin; i < end; ++i)
            ASSERT_EQ(i < mid, bucketOf(i) <= best)
                << "node " << node << " of " << size << ": slot " << i << " is on the wrong side"
                << " of the split after bucket " << best;
    }
};

class BvhSah : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(BvhSah, SplitsWhereTheBinnedCostIsLeast) {
    auto [kind, n] = GetParam();
    const std::vector<BvhPrim> prims = makeBoxes(kind, n, 23);
    const Bvh bvh = Bvh::build(prims, 4, 1);
    SahReference reference(bvh, prims);
    reference.check(0);
    EXPECT_GT(reference.checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, BvhSah,
                         ::testing::Combine(::testing::Values("random", "flat", "line", "vast"),
                                            ::testing::Values(3, 7, 40, 2000)));

// A tree built on several threads (subtrees of the top split off to other threads, written
// apart and spliced together) is node for node the tree built on one.
class BvhBuildThreads : public ::testing::TestWithParam<std::string> {};

TEST_P(BvhBuildThreads, GiveTheTreeOfOneThread) {
    const std::vector<BvhPrim> prims = makeBoxes(GetParam(), 150000, 5);
    const Bvh one = Bvh::build(prims, 4, 1);
    for (unsigned threads : {2u, 3u, 8u}) {
        const Bvh many = Bvh::build(prims, 4, threads);
        ASSERT_EQ(many.order(), one.order()) << threads << " threads";
        ASSERT_EQ(many.nodes().size(), one.nodes().size()) << threads << " threads";
        for (std::size_t i = 0; i < one.nodes().size(); ++i) {
            const BvhNode &x = many.nodes()[i], &y = one.nodes()[i];
            ASSERT_TRUE(x.offset == y.offset && x.count == y.count &&
                        std::memcmp(&x.box, &y.box, sizeof x.box) == 0)
                << "node " << i << " of " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BvhBuildThreads,
                         ::testing::Values("random", "coincident", "flat", "huge"));

// The first-hit box distance along a ray of every primitive box the traversal must find.
double boxEntry(const BvhRay& ray, const BvhBox& b) {
    double t;
    return ray.hits(b, 0.0, INFINITY, t) ? t : INFINITY;
}

TEST(BvhTraverse, FindsTheNearestBoxAndEveryBoxItMustVisit) {
    std::vector<BvhPrim> prims = makeBoxes("random", 2000, 5);
    Bvh bvh = Bvh::build(prims);
    const QuadBvh quad(bvh);
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int r = 0; r < 500; ++r) {
        Vec3 o{12 * u(rng), 12 * u(rng), 12 * u(rng)};
        Vec3 d{u(rng), u(rng), u(rng)};
        if (r % 5 == 0)
            d = {0, 0, u(rng) < 0 ? -1.0 : 1.0}; // axis-parallel: infinite inverse components
        BvhRay ray(o, d);

        // All boxes: the set of visited primitives covers every box the ray meets.
        std::vector<char> visited(prims.size(), 0);
        double tMax = INFINITY;
        quad.traverse(ray, 0.0, tMax, [&](std::uint32_t first, std::uint32_t count, double&) {
            for (std::uint32_t i = first; i < first + count; ++i)
                visited[bvh.order()[i]] = 1;
        });
        double nearest = INFINITY;
        for (std::size_t i = 0; i < prims.size(); ++i) {
            double t = boxEntry(ray, prims[i].box);
            nearest = std::min(nearest, t);
            if (t < INFINITY) {
                ASSERT_TRUE(visited[i]) << "ray " << r << " skipped box " << i;
            }
        }

        // Nearest with a shrinking limit.
        double best = INFINITY;
        tMax = INFINITY;
        quad.traverse(ray, 0.0, tMax, [&](std::uint32_t first, std::uint32_t count, double& lim) {
            for (std::uint32_t i = first; i < first + count; ++i) {
                double t;
                if (ray.hits(prims[bvh.order()[i]].box, 0.0, lim, t) && t < best)
                    best = lim = t;
            }
        });
        ASSERT_EQ(best, nearest) << "ray " << r;
    }
}

TEST(BvhBox, RoundsOutward) {
    Vec3 lo{0.1, -1e-30, 1.0 / 3.0}, hi{0.7, 1e-30, 2.0 / 3.0};
    BvhBox b = BvhBox::fromDouble(lo, hi);
    for (int a = 0; a < 3; ++a) {
        EXPECT_LE(static_cast<double>(b.lo[a]), lo[a]);
        EXPECT_GE(static_cast<double>(b.hi[a]), hi[a]);
    }
    EXPECT_TRUE(Bvh::build({}).empty());
}

// Each coordinate becomes the nearest float on its side: the largest float at most a low side,
// the smallest at least a high side (tight, not merely outward), with zeros, the smallest
// subnormals, both rounding directions and the ends of float's range.
TEST(BvhBox, RoundsToTheNearestFloatOutward) {
    constexpr double kMax = FLT_MAX;
    const double values[] = {0.0,     -0.0,   1e-45,   -1e-45, 1.4e-45, -1.4e-45, 1e-300,
                             -1e-300, 1e-30,  -1e-30,  0.1,    -0.1,    1.0 / 3,  -1.0 / 3,
                             0.7,     -0.7,   1.5,     -1.5,   1e20,    -1e20,    kMax,
                             -kMax,   3.5e38, -3.5e38, 1e300,  -1e300};
    for (double x : values) {
        const BvhBox b = BvhBox::fromDouble({x, -x, x}, {x, -x, x});
        for (int a = 0; a < 3; ++a) {
            const double v = a == 1 ? -x : x;
            const float lo = b.lo[a], hi = b.hi[a];
            if (v >= kMax) {
                EXPECT_EQ(lo, FLT_MAX) << v;
                EXPECT_EQ(hi, v > kMax ? INFINITY : FLT_MAX) << v;
            } else if (v <= -kMax) {
                EXPECT_EQ(lo, v < -kMax ? -INFINITY : -FLT_MAX) << v;
                EXPECT_EQ(hi, -FLT_MAX) << v;
            } else {
                EXPECT_LE(double(lo), v) << v;
                EXPECT_GT(double(std::nextafter(lo, INFINITY)), v) << v;
                EXPECT_GE(double(hi), v) << v;
                EXPECT_LT(double(std::nextafter(hi, -INFINITY)), v) << v;
            }
        }
    }
}

// The same, bit for bit (a zero keeps its sign where no step is taken), on coordinates of every
// kind at once: any finite bit pattern, values that are floats exactly, values near float's
// subnormals and near the ends of its range, each coordinate in a different place of the box.
TEST(BvhBox, RoundsEveryCoordinateToTheBitsOfTheNearestFloatOnItsSide) {
    constexpr double kMax = FLT_MAX;
    auto atMost = [](double x) {
        if (x >= kMax)
            return FLT_MAX;
        if (x < -kMax)
            return -INFINITY;
        const float f = static_cast<float>(x);
        return double(f) > x ? std::nextafter(f, -INFINITY) : f;
    };
    auto atLeast = [](double x) {
        if (x <= -kMax)
            return -FLT_MAX;
        if (x > kMax)
            return INFINITY;
        const float f = static_cast<float>(x);
        return double(f) < x ? std::nextafter(f, INFINITY) : f;
    };
    std::mt19937_64 rng(17);
    auto draw = [&]() {
        const std::uint64_t bits = rng();
        double x;
        switch (bits % 5) {
        case 0: // any finite double
            std::memcpy(&x, &bits, sizeof x);
            return std::isfinite(x) ? x : 0.5;
        case 1: { // a float exactly
            const auto b32 = static_cast<std::uint32_t>(bits >> 32);
            float f;
            std::memcpy(&f, &b32, sizeof f);
            return std::isfinite(f) ? double(f) : -0.0;
        }
        case 2: // around float's subnormals and the smallest normals
            return std::ldexp(double(bits >> 12) / 4503599627370496.0, -150 + int(bits % 32)) *
                   ((bits >> 6) & 1 ? -1.0 : 1.0);
        case 3: // around the ends of float's range
            return std::nextafter(kMax, (bits >> 8) & 1 ? INFINITY : 0.0) *
                   ((bits >> 6) & 1 ? -1.0 : 1.0) * (1.0 + double((bits >> 20) % 4) * 0x1p-40);
        default: // zeros
            return (bits >> 6) & 1 ? -0.0 : 0.0;
        }
    };
    auto sameBits = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    for (int i = 0; i < 200000; ++i) {
        const Vec3 lo{draw(), draw(), draw()}, hi{draw(), draw(), draw()};
        const BvhBox b = BvhBox::fromDouble(lo, hi);
        for (int a = 0; a < 3; ++a) {
            ASSERT_TRUE(sameBits(b.lo[a], atMost(lo[a])))
                << std::hexfloat << "low " << a << " of " << lo[a] << ": " << b.lo[a];
            ASSERT_TRUE(sameBits(b.hi[a], atLeast(hi[a])))
                << std::hexfloat << "high " << a << " of " << hi[a] << ": " << b.hi[a];
        }
    }
}

} // namespace
} // namespace OSTREL::detail
