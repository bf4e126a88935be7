/*
 * Collapses a binary Bvh into wide nodes that store their children's boxes side by side per axis.
 * The constructor takes the overall box and reach, then calls convert on node 0, which recurses
 * depth first, appends to nodes_ and returns a reference for each subtree. An empty Bvh builds
 * nothing.
 */
#include "bvh_wide.h"

#include <algorithm>
#include <cmath>

namespace OSTREL::detail {

WideBvh::WideBvh(const Bvh& bvh) {
    if (bvh.empty())
        return;
    std::size_t leaves = 0;
    for (const BvhNode& n : bvh.nodes())
        leaves += n.isLeaf() ? 1 : 0;
    nodes_.reserve(leaves / 4 + 1);
    rootBox_ = bvh.bounds();
    for (int a = 0; a < 3; ++a)
        reach_[a] = std::max(std::fabs(rootBox_.lo[a]), std::fabs(rootBox_.hi[a]));
    rootRef_ = convert(bvh, 0);
    nodes_.shrink_to_fit();
}

std::uint32_t WideBvh::convert(const Bvh& bvh, std::uint32_t node) {
    const std::vector<BvhNode>& all = bvh.nodes();
    const BvhNode& n = all[node];
    // Offset 5 with 3 items packs as 5 << 3 | 2 = 42 plus the leaf bit; the three low bits hold
    // count - 1, so a count must be 1 to 8.
    if (n.isLeaf())
        return kLeafBit | n.offset << 3 | (n.count - 1u);
    // The node's children; while there is room, the inner child of the largest surface area is
    // replaced by its own two, since it is the one a ray most likely enters.
    std::uint32_t kids[WideNode::kWidth] = {node + 1, n.offset};
    int count = 2;
    while (count < WideNode::kWidth) {
        int widest = -1;
        float area = -1.0f;
        for (int k = 0; k < count; ++k) {
            const BvhNode& c = all[kids[k]];
            if (!c.isLeaf() && c.box.halfArea() > area) {
                area = c.box.halfArea();
                widest = k;
            }
        }
        if (widest < 0)
            break;
        const std::uint32_t opened = kids[widest];
        // The first child of a binary node sits right after it; offset gives the second.
        kids[widest] = opened + 1;
        kids[count++] = all[opened].offset;
    }
    const std::uint32_t index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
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
    for (int k = 0; k < count; ++k) {
        // The recursion may reallocate nodes_, so the node is indexed afresh afterwards and no
        // reference to it is held.
        const std::uint32_t ref = convert(bvh, kids[k]);
        nodes_[index].child[k] = ref;
    }
    return index;
}

} // namespace OSTREL::detail
