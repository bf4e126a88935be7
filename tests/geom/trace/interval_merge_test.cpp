// The searches that let a fold skip what a merge would pass over: which interval lists count as
// sorted with gaps (and hold no sliver), how many leading intervals an intersection leaves
// nothing of, and the intersection and subtraction worked in place on the stretch the other
// list reaches. Each must give the very list the whole merge gives, bit for bit.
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

TEST(IntervalMerge, ThickListsHoldNoSliver) {
    const double one = 1.0, above = std::nextafter(one, 2.0);
    const double far = 1e6, farAbove = std::nextafter(std::nextafter(far, 2e6), 2e6);
    struct Case {
        const char* what;
        std::vector<Interval> list;
        bool thick;
    } cases[] = {
        {"empty", {}, true},
        {"solids and surfaces", spans({{0, 0}, {1, 2}, {3, 3}}, 0), true},
        {"unbounded ends", spans({{-INFINITY, 1}, {2, INFINITY}, {INFINITY, INFINITY}}, 0), true},
        {"a solid an ulp long", spans({{0, 1}, {one, above}}, 0), false},
        {"two ulps long, far out", spans({{far, farAbove}}, 0), false},
        {"the same length near the origin", spans({{0, farAbove - far}}, 0), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thick(c.list.data(), c.list.size()), c.thick) << c.what;
}

// A random list on a coarse grid, so that ends tie: intervals of 0 to 3 quarters (surfaces
// among them), some ends an ulp off the grid, some intervals a sliver long, an unbounded first
// entry or last exit now and then; with `gaps` each interval starts after the last ends, else it
// may start where the last ends.
std::vector<Interval> randomList(std::mt19937& rng, int n, bool gaps, std::uint32_t leaf) {
    std::uniform_int_distribution<> step(0, 3), length(0, 3), kind(0, 9), open(0, 7);
    auto off = [](double t, int k) {
        return k == 0 ? std::nextafter(t, INFINITY) : k == 1 ? std::nextafter(t, -INFINITY) : t;
    };
    std::vector<Interval> l;
    double t = -3.0 + 0.25 * step(rng);
    for (int i = 0; i < n; ++i) {
        double tIn = off(t, kind(rng)), tOut = tIn + 0.25 * length(rng);
        if (kind(rng) == 0)
            tOut = std::nextafter(tIn, INFINITY);
        if (!l.empty() && !(l.back().tOut < tIn))
            tIn = gaps ? std::nextafter(l.back().tOut, INFINITY) : l.back().tOut;
        if (i == 0 && open(rng) == 0)
            tIn = -INFINITY;
        tOut = std::max(tIn, tOut);
        if (i == n - 1 && open(rng) == 0)
            tOut = INFINITY;
        l.push_back(span(tIn, tOut, leaf++));
        t = tOut + 0.25 * ((gaps ? 1 : 0) + step(rng));
    }
    return l;
}

std::vector<Interval> merged(CsgOp op, const std::vector<Interval>& a,
                             const std::vector<Interval>& b) {
    std::vector<Interval> out(a.size() + b.size() + 1);
    out.resize(combine(op, a.data(), a.size(), b.data(), b.size(), out.data()));
    return out;
}

// intersectInPlace's run in a and its rest, joined, against the whole merge; or, where a sliver
// of a would be kept as it is, a left as it was. Answers whether it was done.
bool expectInPlaceIntersectionExact(const std::vector<Interval>& a, const std::vector<Interval>& b,
                                    bool knownThick) {
    EXPECT_TRUE(separated(a.data(), a.size()) && separated(b.data(), b.size()));
    EXPECT_TRUE(!knownThick || thick(a.data(), a.size()));
    std::vector<Interval> work = a, rest(a.size() + b.size());
    const InPlaceIntersection r =
        intersectInPlace(work.data(), work.size(), b.data(), b.size(), rest.data(), knownThick);
    if (!r.done) {
        EXPECT_FALSE(knownThick);
        EXPECT_FALSE(thick(a.data(), a.size()));
        EXPECT_TRUE(sameIntervals(work, a)) << "a not left as it was";
        return false;
    }
    EXPECT_LE(r.first + r.kept, a.size());
    std::vector<Interval> got(work.begin() + std::ptrdiff_t(r.first),
                              work.begin() + std::ptrdiff_t(r.first + r.kept));
    got.insert(got.end(), rest.begin(), rest.begin() + std::ptrdiff_t(r.rest));
    const std::vector<Interval> whole = merged(CsgOp::Intersect, a, b);
    EXPECT_TRUE(sameIntervals(got, whole)) << got.size() << " intervals against " << whole.size();
    // What the first run keeps is never written: the intervals within b[0] stay as they were.
    for (std::size_t i = r.first + 1; i + 1 < r.first + r.kept; ++i)
        EXPECT_TRUE(sameIntervals({work[i]}, {a[i]})) << "interval " << i;
    return true;
}

// subtractInPlace on a held after `lead` free slots and followed by b, as a fold is held with
// its subtrahend above it, against the whole merge.
void expectInPlaceCutExact(const std::vector<Interval>& a, const std::vector<Interval>& b,
                           std::size_t lead) {
    ASSERT_TRUE(separated(a.data(), a.size()) && separated(b.data(), b.size()));
    std::vector<Interval> buffer(lead + a.size() + b.size()), scratch(a.size() + b.size());
    std::copy(a.begin(), a.end(), buffer.begin() + std::ptrdiff_t(lead));
    std::copy(b.begin(), b.end(), buffer.begin() + std::ptrdiff_t(lead + a.size()));
    const InPlaceCut c = subtractInPlace(buffer.data(), lead, a.size(),
                                         buffer.data() + lead + a.size(), b.size(), scratch.data());
    ASSERT_LE(c.lead + c.size, buffer.size());
    const std::vector<Interval> got(buffer.begin() + std::ptrdiff_t(c.lead),
                                    buffer.begin() + std::ptrdiff_t(c.lead + c.size));
    const std::vector<Interval> whole = merged(CsgOp::Subtract, a, b);
    EXPECT_TRUE(sameIntervals(got, whole)) << got.size() << " intervals against " << whole.size();
}

// Named cases on one fold: ends that touch or miss by an ulp, surfaces, unbounded ends, a
// member that holds the whole fold, one interval of the fold reaching over two of the member's.
TEST(IntervalMerge, InPlaceIntersectionAndCutMatchTheMerge) {
    const double one = 1.0, below = std::nextafter(one, 0.0), above = std::nextafter(one, 2.0);
    const std::vector<Interval> fold =
        spans({{-INFINITY, -5}, {-3, -2}, {-1, 0}, {0.5, one}, {1.5, 1.5}, {2, 6}, {7, 8}}, 0);
    struct Case {
        const char* what;
        std::vector<Interval> b;
    } cases[] = {
        {"b empty", {}},
        {"b holds the whole fold", spans({{-INFINITY, INFINITY}}, 10)},
        {"b after all", spans({{9, 10}}, 10)},
        {"b in a gap", spans({{-1.5, -1.25}}, 10)},
        {"b from where an interval ends", spans({{one, 7}}, 10)},
        {"b from an ulp before that end", spans({{below, 7}}, 10)},
        {"b from an ulp beyond it", spans({{above, 7.5}}, 10)},
        {"b ends where an interval starts", spans({{-2.5, 0.5}}, 10)},
        {"b a surface on an end", spans({{one, one}}, 10)},
        {"b a surface on the fold's surface", spans({{1.5, 1.5}}, 10)},
        {"b inside one interval", spans({{3, 4}}, 10)},
        {"b twice inside one interval", spans({{3, 4}, {4.5, 5}}, 10)},
        {"b over several, then inside one", spans({{-2.5, 0.75}, {3, 4}, {5, 7.5}}, 10)},
        {"b surfaces and solids", spans({{-4, -4}, {-2.5, -2.5}, {0, 0.75}, {2, 2}, {7, 8}}, 10)},
        {"b to infinity", spans({{-0.5, 0.25}, {5.5, INFINITY}}, 10)},
        {"b from minus infinity", spans({{-INFINITY, -6}, {-1, 0}}, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool known : {true, false})
            EXPECT_TRUE(expectInPlaceIntersectionExact(fold, c.b, known));
        for (std::size_t lead : {std::size_t(0), std::size_t(1), std::size_t(8)})
            expectInPlaceCutExact(fold, c.b, lead);
    }
}

// Random folds (some holding slivers) against random separated members, both ways of the
// splice: the intervals before the cut moved into free slots before the fold, or those after it
// moved on.
TEST(IntervalMerge, InPlaceIntersectionAndCutMatchTheMergeOnRandomLists) {
    std::mt19937 rng(1602);
    std::uniform_int_distribution<> count(0, 14), lead(0, 3);
    int declined = 0;
    for (int trial = 0; trial < 6000; ++trial) {
        const std::vector<Interval> a = randomList(rng, count(rng), true, 0);
        const std::vector<Interval> b = randomList(rng, count(rng) / 3, true, 100);
        SCOPED_TRACE("trial " + std::to_string(trial));
        if (!expectInPlaceIntersectionExact(a, b, false))
            ++declined;
        if (thick(a.data(), a.size())) {
            EXPECT_TRUE(expectInPlaceIntersectionExact(a, b, true));
        }
        expectInPlaceCutExact(a, b, std::size_t(lead(rng)));
        if (HasFailure())
            return;
    }
    EXPECT_GT(declined, 0); // slivers kept as they are were met, and declined
}

} // namespace
} // namespace OSTREL::detail::testing
