#include "bvh_wide.h"

#include "huge_pages.h"
#include "parallel_parts.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>

namespace OSTREL::detail {

WideBvh::WideBvh(const Bvh& bvh) {
    if (bvh.empty())
        return;
    // Each binary node covers a contiguous run of slots (the builder splits ranges in place):
    // its first slot and its count, children before parents by walking the nodes backwards (a
    // child's index exceeds its parent's).
    const BvhNodes& all = bvh.nodes();
    first_.resize(all.size());
    count_.resize(all.size());
    for (std::size_t i = all.size(); i-- > 0;) {
        const BvhNode& n = all[i];
        if (n.isLeaf()) {
            first_[i] = n.offset;
            count_[i] = n.count;
        } else {
            first_[i] = first_[i + 1];
            count_[i] = count_[i + 1] + count_[n.offset];
        }
    }
    // plan() sets the choices of every node of more than kMaxLeaf primitives, the only ones
    // read.
    split_.resize(all.size());
    // Only a tree converted on several threads needs the counts of the root's children.
    if (count_[0] >= kParallelConvert)
        top_.assign(kTopPlaces, TopCount{kEmpty, 0});
    float cost[WideNode::kWidth];
    std::uint32_t wide[WideNode::kWidth];
    plan(bvh, 0, cost, wide, 1);
    rootBox_ = bvh.bounds();
    for (int a = 0; a < 3; ++a)
        reach_[a] = std::max(std::fabs(rootBox_.lo[a]), std::fabs(rootBox_.hi[a]));
    rootRef_ = convertAll(bvh, count_[0] <= kMaxLeaf ? 0 : wide[0]);
    first_ = Scratch();
    count_ = Scratch();
    split_ = Scratch();
    top_ = std::vector<TopCount>();
}

void WideBvh::plan(const Bvh& bvh, std::uint32_t node, float (&cost)[WideNode::kWidth],
                   std::uint32_t (&wide)[WideNode::kWidth], std::uint32_t place) {
    constexpr int W = WideNode::kWidth;
    const BvhNode& n = bvh.nodes()[node];
    const float area = n.box.halfArea();
    if (count_[node] <= kMaxLeaf) {
        // Always one leaf (its four lanes cost the same whatever its count). Every leaf is met
        // by the same rays wherever it hangs, so leaves add the same to every cover and are
        // left out of the costs.
        std::fill(cost, cost + W, 0.0f);
        std::fill(wide, wide + W, 0u);
        return;
    }
    float first[W], second[W];
    std::uint32_t firstWide[W], secondWide[W];
    // The top levels of a large tree hand their second child to another thread: up to eight
    // subtrees planned at once.
    constexpr int kParallelDepth = 3;
    constexpr std::uint32_t kParallelMin = 100000;
    std::future<void> task;
    // Places below the top levels all become kTopPlaces: a deep tree's would overflow.
    const std::uint32_t firstPlace = place < kTopPlaces ? 2 * place : kTopPlaces;
    const std::uint32_t secondPlace = place < kTopPlaces ? 2 * place + 1 : kTopPlaces;
    if (place < (1u << kParallelDepth) && count_[node] >= kParallelMin) {
        try {
            task = std::async(std::launch::async,
                              [&] { plan(bvh, n.offset, second, secondWide, secondPlace); });
        } catch (const std::system_error&) {
            // no thread to be had: planned below
        }
    }
    plan(bvh, node + 1, first, firstWide, firstPlace);
    if (task.valid())
        task.get();
    else
        plan(bvh, n.offset, second, secondWide, secondPlace);
    // spread[j - 1]: the best cover by exactly the two children's covers, j roots in all, and
    // the first child's share of them.
    float spread[W];
    int share[W] = {};
    spread[0] = INFINITY;
    for (int j = 2; j <= W; ++j) {
        // Started from a real share, so that costs that are not numbers (boxes out at
        // infinity) still leave a valid choice.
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
    // The node as one wide node spreads its subtree over its eight slots; by eight roots it
    // is always covered that way (children() reads that choice).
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
    split_[node] = choices;
    if (place < top_.size())
        top_[place] = {node, selfWide};
}

void WideBvh::expand(const Bvh& bvh, std::uint32_t node, int roots, std::uint32_t* kids,
                     int& count) const {
    const unsigned k =
        count_[node] <= kMaxLeaf || roots < 2 ? 0u : (split_[node] >> (3 * (roots - 2))) & 7u;
    if (k == 0) {
        kids[count++] = node;
        return;
    }
    expand(bvh, node + 1, static_cast<int>(k), kids, count);
    expand(bvh, bvh.nodes()[node].offset, roots - static_cast<int>(k), kids, count);
}

int WideBvh::children(const Bvh& bvh, std::uint32_t node,
                      std::uint32_t (&kids)[WideNode::kWidth]) const {
    // A wide node's slots take its planned cover by eight roots, which is what plan() costed it
    // with (by eight roots a node is always spread over its two children's covers).
    int count = 0;
    expand(bvh, node, WideNode::kWidth, kids, count);
    return count;
}

std::size_t WideBvh::countNodes(std::uint32_t node) const {
    if (count_[node] <= kMaxLeaf)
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

std::uint32_t WideBvh::convertAll(const Bvh& bvh, std::size_t total) {
    // Sized exactly, so that no growth leaves a larger block behind; the nodes are emitted depth
    // first, so each child of the root has a contiguous run of them, and a large tree's runs are
    // filled at once on several threads.
    if (count_[0] <= kMaxLeaf || count_[0] < kParallelConvert) {
        nodes_.resize(total);
        std::uint32_t next = 0;
        return convert(bvh, 0, next);
    }
    std::uint32_t kids[WideNode::kWidth];
    const int count = children(bvh, 0, kids);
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
    if (count_[node] <= kMaxLeaf)
        return kLeafBit | first_[node] << 3 | (count_[node] - 1u);
    std::uint32_t kids[WideNode::kWidth];
    const int count = children(bvh, node, kids);
    const std::uint32_t index = next++;
    fillBoxes(bvh, index, kids, count);
    for (int k = 0; k < count; ++k) {
        const std::uint32_t ref = convert(bvh, kids[k], next);
        nodes_[index].child[k] = ref;
    }
    return index;
}

} // namespace OSTREL::detail
