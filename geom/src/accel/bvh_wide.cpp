#include "bvh_wide.h"

#include "huge_pages.h"
#include "parallel_parts.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OSTREL::detail {

namespace {

constexpr int W = WideNode::kWidth;

// A child's costs and counts with W entries of padding in front, so that the cover sums below
// read its entries shifted by any share k in one load: the padding lanes cost an infinity and
// hold no node.
struct PaddedCover {
    alignas(16) float cost[2 * W];
    alignas(16) std::uint32_t wide[2 * W];

    PaddedCover() {
        for (int i = 0; i < W; ++i) {
            cost[i] = INFINITY;
            wide[i] = 0;
        }
    }
    float* costs() { return cost + W; }
    std::uint32_t* counts() { return wide + W; }
};

// From the covers of a node's two children by j = 1..8 roots, the node's (see WideBvh::plan):
// the cost of each j into cost[j - 1], its wide nodes into wide[j - 1]; returns the choices.
// spread[j - 1] is the best cover by exactly the two children's covers, j roots in all, found as
// the first least sum first[k - 1] + second[j - k - 1] over the first child's shares k = 1 ..
// j - 1 in turn, starting from k = 1 even where that sum is no number (boxes out at infinity), so
// that such costs still leave a valid choice. The node as one wide node spreads its subtree
// over its eight slots; by eight roots it is always covered that way (children() reads that
// choice).
std::uint32_t combineCovers(float area, const float* first, const std::uint32_t* firstWide,
                            const float* second, const std::uint32_t* secondWide, float* cost,
                            std::uint32_t* wide) {
#if defined(__SSE2__)
    // Lanes j - 1 = 0..7 in two vectors. Every sum is the scalar sum of the same two floats; a
    // padding lane's sum is infinite or no number and never compares below what a lane holds,
    // so each lane sees the shares k < j in order, as a loop over them would.
    static const std::uint32_t kShifted[W][W] = {
#define OSTREL_SHARE_ROW(k) {0, k << 0, k << 3, k << 6, k << 9, k << 12, k << 15, k << 18}
        OSTREL_SHARE_ROW(0u), OSTREL_SHARE_ROW(1u), OSTREL_SHARE_ROW(2u), OSTREL_SHARE_ROW(3u),
        OSTREL_SHARE_ROW(4u), OSTREL_SHARE_ROW(5u), OSTREL_SHARE_ROW(6u), OSTREL_SHARE_ROW(7u),
#undef OSTREL_SHARE_ROW
    };
    auto blend = [](__m128i mask, __m128i a, __m128i b) { // mask ? a : b
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    const __m128 f0 = _mm_set1_ps(first[0]);
    const __m128i fw0 = _mm_set1_epi32(static_cast<int>(firstWide[0]));
    __m128 spreadLo = _mm_add_ps(f0, _mm_loadu_ps(second - 1));
    __m128 spreadHi = _mm_add_ps(f0, _mm_loadu_ps(second + 3));
    __m128i spreadWideLo =
        _mm_add_epi32(fw0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(secondWide - 1)));
    __m128i spreadWideHi =
        _mm_add_epi32(fw0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(secondWide + 3)));
    __m128i shareLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShifted[1]));
    __m128i shareHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShifted[1] + 4));
    for (int k = 2; k < W; ++k) {
        const __m128 f = _mm_set1_ps(first[k - 1]);
        const __m128i fw = _mm_set1_epi32(static_cast<int>(firstWide[k - 1]));
        const __m128 cLo = _mm_add_ps(f, _mm_loadu_ps(second - k));
        const __m128 cHi = _mm_add_ps(f, _mm_loadu_ps(second - k + 4));
        const __m128i lo = _mm_castps_si128(_mm_cmplt_ps(cLo, spreadLo));
        const __m128i hi = _mm_castps_si128(_mm_cmplt_ps(cHi, spreadHi));
        // The minimum of (c, spread) is c < spread ? c : spread, lane by lane, as the masks.
        spreadLo = _mm_min_ps(cLo, spreadLo);
        spreadHi = _mm_min_ps(cHi, spreadHi);
        spreadWideLo = blend(
            lo,
            _mm_add_epi32(fw, _mm_loadu_si128(reinterpret_cast<const __m128i*>(secondWide - k))),
            spreadWideLo);
        spreadWideHi =
            blend(hi,
                  _mm_add_epi32(
                      fw, _mm_loadu_si128(reinterpret_cast<const __m128i*>(secondWide - k + 4))),
                  spreadWideHi);
        shareLo =
            blend(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShifted[k])), shareLo);
        shareHi =
            blend(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShifted[k] + 4)), shareHi);
    }
    alignas(16) float spread[W];
    alignas(16) std::uint32_t spreadWide[W];
    _mm_store_ps(spread, spreadLo);
    _mm_store_ps(spread + 4, spreadHi);
    _mm_store_si128(reinterpret_cast<__m128i*>(spreadWide), spreadWideLo);
    _mm_store_si128(reinterpret_cast<__m128i*>(spreadWide + 4), spreadWideHi);
    const float self = area + spread[W - 1];
    const std::uint32_t selfWide = 1 + spreadWide[W - 1];
    // Lane 0 (one root) is always the node itself, lane 7 (eight) always the spread.
    const __m128 selfs = _mm_set1_ps(self);
    const __m128i first0 = _mm_set_epi32(0, 0, 0, -1), last7 = _mm_set_epi32(-1, 0, 0, 0);
    const __m128i takeLo =
        _mm_andnot_si128(first0, _mm_castps_si128(_mm_cmplt_ps(spreadLo, selfs)));
    const __m128i takeHi = _mm_or_si128(last7, _mm_castps_si128(_mm_cmplt_ps(spreadHi, selfs)));
    _mm_storeu_ps(
        cost, _mm_castsi128_ps(blend(takeLo, _mm_castps_si128(spreadLo), _mm_castps_si128(selfs))));
    _mm_storeu_ps(cost + 4, _mm_castsi128_ps(blend(takeHi, _mm_castps_si128(spreadHi),
                                                   _mm_castps_si128(selfs))));
    const __m128i selfWides = _mm_set1_epi32(static_cast<int>(selfWide));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide), blend(takeLo, spreadWideLo, selfWides));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + 4), blend(takeHi, spreadWideHi, selfWides));
    __m128i choices = _mm_or_si128(_mm_and_si128(takeLo, shareLo), _mm_and_si128(takeHi, shareHi));
    choices = _mm_or_si128(choices, _mm_shuffle_epi32(choices, _MM_SHUFFLE(1, 0, 3, 2)));
    choices = _mm_or_si128(choices, _mm_shuffle_epi32(choices, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(choices));
#else
    float spread[W];
    int share[W] = {};
    spread[0] = INFINITY;
    for (int j = 2; j <= W; ++j) {
        spread[j - 1] = first[0] + second[j - 2];
        share[j - 1] = 1;
        for (int k = 2; k < j; ++k) {
            const float c = first[k - 1] + second[j - k - 1];
            if (c < spread[j - 1]) {
                spread[j - 1] = c;
                share[j - 1] = k;
            }
        }
    }
    const float self = area + spread[W - 1];
    const std::uint32_t selfWide =
        1 + firstWide[share[W - 1] - 1] + secondWide[W - share[W - 1] - 1];
    cost[0] = self;
    wide[0] = selfWide;
    std::uint32_t choices = 0;
    for (int j = 2; j <= W; ++j) {
        if (spread[j - 1] < self || j == W) {
            cost[j - 1] = spread[j - 1];
            wide[j - 1] = firstWide[share[j - 1] - 1] + secondWide[j - share[j - 1] - 1];
            choices |= static_cast<std::uint32_t>(share[j - 1]) << (3 * (j - 2));
        } else {
            cost[j - 1] = self;
            wide[j - 1] = selfWide;
        }
    }
    return choices;
#endif
}

} // namespace

WideBvh::WideBvh(const Bvh& bvh) {
    if (bvh.empty())
        return;
    const BvhNodes& all = bvh.nodes();
    // plan() writes the entries of every node the conversion reads.
    link_.resize(all.size());
    choices_.resize(all.size());
    top_.assign(kTopPlaces, TopCount{kEmpty, 0});
    float cost[W];
    std::uint32_t wide[W];
    const Span root = plan(bvh, 0, static_cast<std::uint32_t>(all.size()), cost, wide, 1);
    rootBox_ = bvh.bounds();
    for (int a = 0; a < 3; ++a)
        reach_[a] = std::max(std::fabs(rootBox_.lo[a]), std::fabs(rootBox_.hi[a]));
    rootRef_ =
        isLeaf(link_[0]) ? link_[0] : convertAll(bvh, wide[0], root.count >= kParallelConvert);
    link_ = Scratch();
    choices_ = Scratch();
    top_ = std::vector<TopCount>();
}

WideBvh::Span WideBvh::plan(const Bvh& bvh, std::uint32_t node, std::uint32_t end, float* cost,
                            std::uint32_t* wide, std::uint32_t place) {
    const BvhNode& n = bvh.nodes()[node];
    if (!n.isLeaf())
        return planInner(bvh, node, end, cost, wide, place);
    // Always one leaf (its four lanes cost the same whatever its count). Every leaf is met by
    // the same rays wherever it hangs, so leaves add the same to every cover and are left out
    // of the costs.
    std::fill(cost, cost + W, 0.0f);
    std::fill(wide, wide + W, 0u);
    link_[node] = kLeafBit | n.offset << 3 | (n.count - 1u);
    return {n.offset, n.count};
}

WideBvh::Span WideBvh::planInner(const Bvh& bvh, std::uint32_t node, std::uint32_t end, float* cost,
                                 std::uint32_t* wide, std::uint32_t place) {
    const BvhNode& n = bvh.nodes()[node];
    PaddedCover first, second;
    // Places below the top levels all become kTopPlaces: a deep tree's would overflow.
    const std::uint32_t firstPlace = place < kTopPlaces ? 2 * place : kTopPlaces;
    const std::uint32_t secondPlace = place < kTopPlaces ? 2 * place + 1 : kTopPlaces;
    Span a, b;
    // The top levels of a large tree hand their second child to another thread: up to eight
    // subtrees planned at once. The walk knows a subtree's nodes before its primitives: with
    // leaves of two to four primitives, this many nodes hold about 100,000 of them.
    constexpr int kParallelDepth = 3;
    constexpr std::uint32_t kParallelNodes = 80000;
    if (place < (1u << kParallelDepth) && end - node >= kParallelNodes) {
        std::future<void> task;
        try {
            task = std::async(std::launch::async, [&] {
                b = plan(bvh, n.offset, end, second.costs(), second.counts(), secondPlace);
            });
        } catch (const std::system_error&) {
            // no thread to be had: planned below
        }
        a = plan(bvh, node + 1, n.offset, first.costs(), first.counts(), firstPlace);
        if (task.valid())
            task.get();
        else
            b = plan(bvh, n.offset, end, second.costs(), second.counts(), secondPlace);
    } else {
        a = plan(bvh, node + 1, n.offset, first.costs(), first.counts(), firstPlace);
        b = plan(bvh, n.offset, end, second.costs(), second.counts(), secondPlace);
    }
    const Span span{a.first, a.count + b.count};
    if (span.count <= kMaxLeaf) {
        // One leaf (see plan()); its slots are contiguous.
        std::fill(cost, cost + W, 0.0f);
        std::fill(wide, wide + W, 0u);
        link_[node] = kLeafBit | span.first << 3 | (span.count - 1u);
        return span;
    }
    const std::uint32_t choices = combineCovers(n.box.halfArea(), first.costs(), first.counts(),
                                                second.costs(), second.counts(), cost, wide);
    link_[node] = n.offset;
    choices_[node] = choices;
    if (place < kTopPlaces)
        top_[place] = {node, wide[0]};
    return span;
}

void WideBvh::expand(std::uint32_t node, int roots, std::uint32_t* kids, int& count) const {
    const std::uint32_t link = link_[node];
    const unsigned k = isLeaf(link) || roots < 2 ? 0u : (choices_[node] >> (3 * (roots - 2))) & 7u;
    if (k == 0) {
        kids[count++] = node;
        return;
    }
    expand(node + 1, static_cast<int>(k), kids, count);
    expand(link, roots - static_cast<int>(k), kids, count);
}

int WideBvh::children(std::uint32_t node, std::uint32_t (&kids)[WideNode::kWidth]) const {
    // A wide node's slots take its planned cover by eight roots, which is what plan() costed it
    // with (by eight roots a node is always spread over its two children's covers).
    int count = 0;
    expand(node, WideNode::kWidth, kids, count);
    return count;
}

std::size_t WideBvh::countNodes(std::uint32_t node) const {
    if (isLeaf(link_[node]))
        return 0;
    // Each child of the root's wide node sits in the top levels, where plan() kept the counts.
    for (const TopCount& t : top_)
        if (t.node == node)
            return t.wide;
    return 0; // not reached: see above
}

namespace {

// Calls fn(k) for k in [0, count) on a few threads at once.
template <typename Fn>
void forEachAtOnce(int count, Fn&& fn) {
    forParts(std::size_t(count), 1, [&fn](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            fn(int(k));
    });
}

} // namespace

std::uint32_t WideBvh::convertAll(const Bvh& bvh, std::size_t total, bool parallel) {
    // Sized exactly, so that no growth leaves a larger block behind; the nodes are emitted depth
    // first, so each child of the root has a contiguous run of them, and a large tree's runs are
    // filled at once on several threads.
    if (!parallel) {
        nodes_.resize(total);
        std::uint32_t next = 0;
        return convert(bvh, 0, next);
    }
    std::uint32_t kids[WideNode::kWidth];
    const int count = children(0, kids);
    std::size_t sizes[WideNode::kWidth] = {};
    for (int k = 0; k < count; ++k)
        sizes[k] = countNodes(kids[k]);
    std::uint32_t start[WideNode::kWidth];
    std::size_t at = 1;
    for (int k = 0; k < count; ++k) {
        start[k] = static_cast<std::uint32_t>(at);
        at += sizes[k];
    }
    nodes_.reserve(total);
    adviseHugePages(nodes_.data(), total * sizeof(WideNode));
    nodes_.resize(total);
    fillBoxes(bvh, 0, kids, count);
    forEachAtOnce(count, [&](int k) {
        std::uint32_t next = start[k];
        nodes_[0].child[k] = convert(bvh, kids[k], next);
    });
    return 0;
}

void WideBvh::fillBoxes(const Bvh& bvh, std::uint32_t index, const std::uint32_t* kids, int count) {
    const BvhNodes& all = bvh.nodes();
    for (int k = 0; k < WideNode::kWidth; ++k) {
        BvhBox b; // empty: never met
        if (k < count)
            b = all[kids[k]].box;
        for (int a = 0; a < 3; ++a) {
            nodes_[index].box[0][a][k] = b.lo[a];
            nodes_[index].box[1][a][k] = b.hi[a];
        }
        nodes_[index].child[k] = kEmpty;
    }
}

std::uint32_t WideBvh::convert(const Bvh& bvh, std::uint32_t node, std::uint32_t& next) {
    // A subtree of at most kMaxLeaf primitives is one leaf: its slots are contiguous, and a
    // leaf's test takes four lanes at once whatever its count.
    if (isLeaf(link_[node]))
        return link_[node];
    std::uint32_t kids[WideNode::kWidth];
    const int count = children(node, kids);
    const std::uint32_t index = next++;
    fillBoxes(bvh, index, kids, count);
    for (int k = 0; k < count; ++k) {
        const std::uint32_t ref = convert(bvh, kids[k], next);
        nodes_[index].child[k] = ref;
    }
    return index;
}

} // namespace OSTREL::detail
