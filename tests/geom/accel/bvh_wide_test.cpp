// The eight-wide tree collapsed from the binary one: whatever the cover the collapse picks, every
// slot sits in exactly one leaf of at most four contiguous slots, every box holds what lies
// below it, every node is reached once and uses its slots from the first on, and no node is
// spent on fewer than two children; and the cover is, node for node, the one a plain evaluation
// of the area rule picks.
#include "bvh_wide.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace OSTREL::detail {
namespace {

struct Case {
    const char* name;
    int count;
    // 0: random boxes; 1: all the same box; 2: a flat grid of unit squares; 3: boxes reaching out
    // beyond float's range (infinite areas); 4: centres along x over sixty orders of two (a
    // binary tree some seventy levels deep); 5: flat boxes reaching out beyond float's range
    // along x, whose nodes' areas are no number (infinity times zero).
    int kind;
};

const Case kCases[] = {
    {"one", 1, 0},
    {"four", 4, 0},
    {"five", 5, 0},
    {"nine", 9, 0},
    {"random_3000", 3000, 0},
    {"coincident_200", 200, 1},
    {"flat_grid_2500", 2500, 2},
    {"beyond_float_300", 300, 3},
    {"flat_beyond_float_300", 300, 5},
    // Large enough for the conversion on several threads.
    {"random_120000", 120000, 0},
    {"deep_120000", 120000, 4},
};

std::vector<BvhPrim> makePrims(const Case& c) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-10, 10), e(0, 1);
    std::vector<BvhPrim> prims(c.count);
    for (int i = 0; i < c.count; ++i) {
        Vec3 lo, hi;
        switch (c.kind) {
        case 1:
            lo = {0, 0, 0};
            hi = {1, 1, 1};
            break;
        case 2: {
            const int side = static_cast<int>(std::sqrt(double(c.count))) + 1;
            lo = {double(i % side), double(i / side), 0.0};
            hi = lo + Vec3{1, 1, 0};
            break;
        }
        case 3: {
            const Vec3 centre{1e300 * u(rng), 1e300 * u(rng), u(rng)};
            lo = centre - Vec3{1e299, 0.0, 1.0};
            hi = centre + Vec3{1e299, 0.0, 1.0};
            break;
        }
        case 4: {
            const Vec3 centre{std::ldexp(1.0, i % 60) * 1e-9, u(rng), u(rng)};
            lo = centre - Vec3{1e-12, 0.5, 0.5};
            hi = centre + Vec3{1e-12, 0.5, 0.5};
            break;
        }
        case 5: {
            const Vec3 centre{1e300 * u(rng), u(rng), 0.0};
            lo = centre - Vec3{1e299, 0.5, 0.0};
            hi = centre + Vec3{1e299, 0.5, 0.0};
            break;
        }
        default: {
            const Vec3 centre{u(rng), u(rng), u(rng)};
            const Vec3 half{e(rng), e(rng), e(rng)};
            lo = centre - half;
            hi = centre + half;
        }
        }
        prims[i].box = BvhBox::fromDouble(lo, hi);
        prims[i].id = static_cast<std::uint32_t>(i);
    }
    return prims;
}

bool contains(const float (&box)[2][3][WideNode::kWidth], int k, const BvhBox& inner) {
    for (int a = 0; a < 3; ++a)
        if (!(box[0][a][k] <= inner.lo[a] && inner.hi[a] <= box[1][a][k]))
            return false;
    return true;
}

class WideBvhCollapse : public ::testing::TestWithParam<Case> {};

TEST_P(WideBvhCollapse, CoversEverySlotOnceUnderBoxesThatHoldIt) {
    const Case& c = GetParam();
    const std::vector<BvhPrim> boxes = makePrims(c); // by id
    const Bvh bvh = Bvh::build(boxes, WideBvh::kMaxLeaf);
    const WideBvh wide(bvh);
    ASSERT_FALSE(wide.empty());

    std::vector<int> slotSeen(boxes.size(), 0);
    std::vector<int> nodeSeen(wide.nodeCount(), 0);
    auto leafSlots = [&](std::uint32_t ref) {
        const std::uint32_t first = WideBvh::leafFirst(ref), count = WideBvh::leafCount(ref);
        EXPECT_LE(count, WideBvh::kMaxLeaf) << c.name;
        for (std::uint32_t s = first; s < first + count && s < slotSeen.size(); ++s)
            ++slotSeen[s];
        EXPECT_LE(first + count, boxes.size()) << c.name;
    };

    // Depth first from the root, each child's box checked against every primitive below it.
    struct Pending {
        std::uint32_t ref;
    };
    std::vector<Pending> stack{{wide.rootRef()}};
    std::vector<std::uint32_t> below;
    while (!stack.empty()) {
        const std::uint32_t ref = stack.back().ref;
        stack.pop_back();
        if (WideBvh::isLeaf(ref)) {
            leafSlots(ref);
            continue;
        }
        ASSERT_LT(ref, wide.nodeCount()) << c.name;
        ASSERT_EQ(nodeSeen[ref]++, 0) << c.name << ": node " << ref << " reached twice";
        const WideNode& n = wide.nodes()[ref];
        int used = 0;
        while (used < WideNode::kWidth && n.child[used] != WideBvh::kEmpty)
            ++used;
        EXPECT_GE(used, 2) << c.name << ": node " << ref;
        for (int k = used; k < WideNode::kWidth; ++k) {
            EXPECT_EQ(n.child[k], WideBvh::kEmpty) << c.name << ": node " << ref << " slot " << k;
            EXPECT_GT(n.box[0][0][k], n.box[1][0][k]) << c.name << ": unused slot not empty";
        }
        for (int k = 0; k < used; ++k) {
            // Every primitive of the child's subtree lies in its box.
            below.clear();
            std::vector<std::uint32_t> sub{n.child[k]};
            while (!sub.empty()) {
                const std::uint32_t r = sub.back();
                sub.pop_back();
                if (WideBvh::isLeaf(r)) {
                    for (std::uint32_t s = WideBvh::leafFirst(r);
                         s < WideBvh::leafFirst(r) + WideBvh::leafCount(r); ++s)
                        below.push_back(s);
                } else {
                    for (std::uint32_t cr : wide.nodes()[r].child)
                        if (cr != WideBvh::kEmpty)
                            sub.push_back(cr);
                }
            }
            for (std::uint32_t s : below)
                ASSERT_TRUE(contains(n.box, k, boxes[bvh.order()[s]].box))
                    << c.name << ": node " << ref << " child " << k << " misses slot " << s;
            stack.push_back({n.child[k]});
        }
    }
    for (std::size_t s = 0; s < slotSeen.size(); ++s)
        ASSERT_EQ(slotSeen[s], 1) << c.name << ": slot " << s;
    for (std::size_t i = 0; i < nodeSeen.size(); ++i)
        ASSERT_EQ(nodeSeen[i], 1) << c.name << ": node " << i << " never reached";

    // forEachLeaf() lists the same leaves.
    std::vector<int> listed(boxes.size(), 0);
    wide.forEachLeaf([&](std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t s = first; s < first + count; ++s)
            ++listed[s];
    });
    EXPECT_EQ(listed, slotSeen) << c.name;
}

// The cover rule written out plainly, node by node from the binary tree: each node's costs by
// one to eight roots, the first least spread over its children's covers (shares tried from 1
// up, ties keeping the earlier one), the node itself where that is not cheaper than its own
// wide node, and the wide nodes emitted depth first. The collapse must give exactly this tree.
class ReferenceCollapse {
public:
    explicit ReferenceCollapse(const Bvh& bvh) : bvh_(bvh) {
        const BvhNodes& all = bvh.nodes();
        first_.resize(all.size());
        count_.resize(all.size());
        cost_.resize(all.size());
        share_.resize(all.size());
        for (std::size_t i = all.size(); i-- > 0;) {
            if (all[i].isLeaf()) {
                first_[i] = all[i].offset;
                count_[i] = all[i].count;
            } else {
                first_[i] = first_[i + 1];
                count_[i] = count_[i + 1] + count_[all[i].offset];
            }
        }
        plan(0);
        rootRef_ = emit(0);
    }

    std::uint32_t rootRef() const { return rootRef_; }
    const std::vector<WideNode>& nodes() const { return nodes_; }

private:
    static constexpr int W = WideNode::kWidth;

    bool leaf(std::uint32_t node) const { return count_[node] <= WideBvh::kMaxLeaf; }

    void plan(std::uint32_t node) {
        cost_[node].fill(0.0f);
        share_[node].fill(0);
        if (leaf(node))
            return;
        const std::uint32_t a = node + 1, b = bvh_.nodes()[node].offset;
        plan(a);
        plan(b);
        float spread[W];
        int share[W] = {};
        for (int j = 2; j <= W; ++j) {
            spread[j - 1] = cost_[a][0] + cost_[b][j - 2];
            share[j - 1] = 1;
            for (int k = 2; k < j; ++k) {
                const float c = cost_[a][k - 1] + cost_[b][j - k - 1];
                if (c < spread[j - 1]) {
                    spread[j - 1] = c;
                    share[j - 1] = k;
                }
            }
        }
        const float self = bvh_.nodes()[node].box.halfArea() + spread[W - 1];
        cost_[node][0] = self;
        for (int j = 2; j <= W; ++j) {
            const bool spreads = spread[j - 1] < self || j == W;
            cost_[node][j - 1] = spreads ? spread[j - 1] : self;
            share_[node][j - 1] = spreads ? share[j - 1] : 0;
        }
    }

    void expand(std::uint32_t node, int roots, std::vector<std::uint32_t>& kids) const {
        const int k = leaf(node) || roots < 2 ? 0 : share_[node][roots - 1];
        if (k == 0) {
            kids.push_back(node);
            return;
        }
        expand(node + 1, k, kids);
        expand(bvh_.nodes()[node].offset, roots - k, kids);
    }

    std::uint32_t emit(std::uint32_t node) {
        if (leaf(node))
            return WideBvh::kLeafBit | first_[node] << 3 | (count_[node] - 1u);
        std::vector<std::uint32_t> kids;
        expand(node, W, kids);
        const auto index = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
        for (int k = 0; k < W; ++k) {
            const BvhBox b = k < int(kids.size()) ? bvh_.nodes()[kids[k]].box : BvhBox{};
            for (int a = 0; a < 3; ++a) {
                nodes_[index].box[0][a][k] = b.lo[a];
                nodes_[index].box[1][a][k] = b.hi[a];
            }
            nodes_[index].child[k] = WideBvh::kEmpty;
        }
        for (std::size_t k = 0; k < kids.size(); ++k) {
            const std::uint32_t ref = emit(kids[k]);
            nodes_[index].child[k] = ref;
        }
        return index;
    }

    const Bvh& bvh_;
    std::vector<std::uint32_t> first_, count_;
    std::vector<std::array<float, W>> cost_;
    std::vector<std::array<int, W>> share_;
    std::vector<WideNode> nodes_;
    std::uint32_t rootRef_ = WideBvh::kEmpty;
};

TEST_P(WideBvhCollapse, TakesTheCoverOfLeastAreaNodeForNode) {
    const Case& c = GetParam();
    // Trees built on one and on several threads are the same; so must their collapses be.
    for (unsigned threads : {1u, 0u}) {
        const Bvh bvh = Bvh::build(makePrims(c), WideBvh::kMaxLeaf, threads);
        const WideBvh wide(bvh);
        const ReferenceCollapse expected(bvh);
        ASSERT_EQ(wide.rootRef(), expected.rootRef()) << c.name;
        ASSERT_EQ(wide.nodeCount(), expected.nodes().size()) << c.name;
        for (std::size_t i = 0; i < wide.nodeCount(); ++i) {
            const WideNode& got = wide.nodes()[i];
            const WideNode& want = expected.nodes()[i];
            for (int k = 0; k < WideNode::kWidth; ++k)
                ASSERT_EQ(got.child[k], want.child[k]) << c.name << ": node " << i << " slot " << k;
            ASSERT_EQ(std::memcmp(got.box, want.box, sizeof got.box), 0)
                << c.name << ": node " << i << " boxes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WideBvhCollapse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace OSTREL::detail
