// The searches that let a fold skip what a merge would pass over: which interval lists count as
// sorted with gaps, and how many leading intervals an intersection leaves nothing of. Skipping
// them must give the very list the whole merge gives, bit for bit.
#include "csg.h"
#include "trace_scene_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace OSTREL::detail::testing {
namespace {

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameIntervals(const std::vector<Interval>& a, const std::vector<Interval>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Interval &x = a[i], &y = b[i];
        bool same = sameBits(x.tIn, y.tIn) && sameBits(x.tOut, y.tOut) && x.leafIn == y.leafIn &&
                    x.leafOut == y.leafOut && x.owner == y.owner;
        for (int k = 0; k < 3; ++k)
            same = same && sameBits(x.nIn[k], y.nIn[k]) && sameBits(x.nOut[k], y.nOut[k]);
        if (!same)
            return false;
    }
    return true;
}

Interval span(double tIn, double tOut, std::uint32_t leaf) {
    Interval iv;
    iv.tIn = tIn;
    iv.tOut = tOut;
    iv.nIn = {0, 0, -double(leaf + 1)};
    iv.nOut = {0, 0, double(leaf + 1)};
    iv.leafIn = iv.leafOut = iv.owner = leaf;
    return iv;
}

std::vector<Interval> spans(std::initializer_list<std::pair<double, double>> ends,
                            std::uint32_t leaf) {
    std::vector<Interval> l;
    for (auto [tIn, tOut] : ends)
        l.push_back(span(tIn, tOut, leaf++));
    return l;
}

// The intersection from a's start and from past what leadingBefore skips, and what a merge from
// the start passes over, counted on its own: the intervals of a ending before b's first entry.
void expectSkipExact(const std::vector<Interval>& a, const std::vector<Interval>& b) {
    ASSERT_TRUE(separated(a.data(), a.size()));
    const std::size_t skip = leadingBefore(a.data(), a.size(), b.data(), b.size());
    std::size_t before = 0;
    if (!b.empty() && b[0].tIn <= b[0].tOut)
        while (before < a.size() && a[before].tOut < b[0].tIn)
            ++before;
    EXPECT_EQ(skip, before);
    std::vector<Interval> whole(a.size() + b.size()), skipped(a.size() + b.size());
    whole.resize(combine(CsgOp::Intersect, a.data(), a.size(), b.data(), b.size(), whole.data()));
    skipped.resize(combine(CsgOp::Intersect, a.data() + skip, a.size() - skip, b.data(), b.size(),
                           skipped.data()));
    EXPECT_TRUE(sameIntervals(whole, skipped));
}

TEST(IntervalMerge, SeparatedListsHaveGapsAndNoNaN) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<Interval> list;
        bool separated;
    } cases[] = {
        {"empty", {}, true},
        {"one solid", spans({{1, 2}}, 0), true},
        {"surfaces and solids with gaps", spans({{0, 0}, {1, 2}, {3, 3}, {4, 5}}, 0), true},
        {"unbounded ends", spans({{-INFINITY, 1}, {2, INFINITY}}, 0), true},
        {"touching", spans({{0, 1}, {1, 2}}, 0), false},
        {"a surface on an end", spans({{0, 1}, {1, 1}}, 0), false},
        {"the same surface twice", spans({{1, 1}, {1, 1}}, 0), false},
        {"overlapping", spans({{0, 2}, {1, 3}}, 0), false},
        {"out of order", spans({{2, 3}, {0, 1}}, 0), false},
        {"an entry beyond its exit", spans({{2, 1}}, 0), false},
        {"the last such", spans({{0, 1}, {3, 2}}, 0), false},
        {"NaN first entry", spans({{nan, 1}}, 0), false},
        {"NaN last exit", spans({{0, 1}, {2, nan}}, 0), false},
        {"NaN between", spans({{0, nan}, {2, 3}}, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(separated(c.list.data(), c.list.size()), c.separated) << c.what;
}

// Touching ends, surfaces, slivers and the ends of b that forbid a search.
TEST(IntervalMerge, IntersectionSkipsOnlyWhatLeavesNothing) {
    const double nan = std::nan("");
    const double one = 1.0, below = std::nextafter(one, 0.0), above = std::nextafter(one, 2.0);
    const std::vector<Interval> fold = spans({{-3, -2}, {-1, 0}, {0.5, one}, {2, 3}}, 0);
    struct Case {
        const char* what;
        std::vector<Interval> b;
        std::size_t skip;
    } cases[] = {
        {"b after all", spans({{5, 6}}, 10), 4},
        {"b before all", spans({{-9, -8}}, 10), 0},
        {"b starts where an interval ends", spans({{one, 2.5}}, 10), 2},
        {"b starts an ulp beyond its end", spans({{above, 2.5}}, 10), 3},
        {"b starts an ulp before its end", spans({{below, 2.5}}, 10), 2},
        {"b a surface on an end", spans({{one, one}, {2.5, 2.5}}, 10), 2},
        {"b a surface in a gap", spans({{1.5, 1.5}}, 10), 3},
        {"b unbounded", spans({{-INFINITY, INFINITY}}, 10), 0},
        {"b from infinity", spans({{INFINITY, INFINITY}}, 10), 4},
        {"b empty", {}, 0},
        {"b's first entry NaN", spans({{nan, 2.5}}, 10), 0},
        {"b's first exit NaN", spans({{2.5, nan}}, 10), 0},
        {"b's first entry beyond its exit", spans({{2.5, 1.5}, {2.7, 2.8}}, 10), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(leadingBefore(fold.data(), fold.size(), c.b.data(), c.b.size()), c.skip);
        expectSkipExact(fold, c.b);
    }
    // A fold of surfaces and slivers: a solid an ulp long, the exits b's first entry ties with.
    const std::vector<Interval> thin = spans({{0, 0}, {below, one}, {2, 2}, {3, 3}}, 0);
    for (const auto& b : {spans({{one, 2}}, 10), spans({{2, 2}}, 10), spans({{below, 3}}, 10),
                          spans({{0, 0}, {0, 4}}, 10)}) {
        SCOPED_TRACE(b[0].tIn);
        expectSkipExact(thin, b);
    }
}

// Random folds (sorted with gaps, on a coarse grid so that ends tie, with surfaces and slivers)
// against random sorted lists that may touch, repeat a surface or hold a sliver.
TEST(IntervalMerge, IntersectionSkipMatchesTheWholeMerge) {
    std::mt19937 rng(16);
    std::uniform_int_distribution<> step(0, 3), length(0, 3), count(0, 12), kind(0, 9);
    auto ends = [&](double t, int k) {
        // Most on the grid of quarters; some an ulp off it, a sliver long.
        return k == 0 ? std::nextafter(t, INFINITY) : k == 1 ? std::nextafter(t, -INFINITY) : t;
    };
    for (int trial = 0; trial < 4000; ++trial) {
        std::vector<Interval> a, b;
        double t = -2.0 + 0.25 * step(rng);
        for (int n = count(rng); n > 0; --n) {
            double tIn = ends(t, kind(rng)), tOut = tIn + 0.25 * length(rng);
            if (kind(rng) == 0)
                tOut = std::nextafter(tIn, INFINITY);
            if (!a.empty() && !(a.back().tOut < tIn))
                tIn = std::nextafter(a.back().tOut, INFINITY);
            tOut = std::max(tIn, tOut);
            a.push_back(span(tIn, tOut, std::uint32_t(a.size())));
            t = tOut + 0.25 * (1 + step(rng));
        }
        t = -2.0 + 0.25 * step(rng) * count(rng);
        for (int n = count(rng) / 3; n > 0; --n) {
            double tIn = ends(t, kind(rng)), tOut = tIn + 0.25 * length(rng);
            if (!b.empty())
                tIn = std::max(tIn, b.back().tOut); // touching allowed
            tOut = std::max(tIn, tOut);
            b.push_back(span(tIn, tOut, 100 + std::uint32_t(b.size())));
            t = tOut + 0.25 * step(rng);
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        expectSkipExact(a, b);
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace OSTREL::detail::testing
