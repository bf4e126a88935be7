#include "bvh_wide.h"

#include <algorithm>
#include <cmath>

namespace OSTREL::detail {

WideBvh::WideBvh(const Bvh& bvh) {
    if (bvh.empty())
        return;
    // Each binary node covers a contiguous run of slots (the builder splits ranges in place):
    // its first slot and its count, children before parents by walking the nodes backwards (a
    // child's index exceeds its parent's).
    const std::vector<BvhNode>& all = bvh.nodes();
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
    // Sized exactly, so that no growth leaves a larger block behind.
    nodes_.reserve(convert(bvh, 0, nullptr));
    rootBox_ = bvh.bounds();
    for (int a = 0; a < 3; ++a)
        reach_[a] = std::max(std::fabs(rootBox_.lo[a]), std::fabs(rootBox_.hi[a]));
    rootRef_ = convert(bvh, 0);
    first_ = std::vector<std::uint32_t>();
    count_ = std::vector<std::uint32_t>();
}

std::size_t WideBvh::convert(const Bvh& bvh, std::uint32_t node, std::nullptr_t) const {
    if (count_[node] <= kMaxLeaf)
        return 0;
    std::uint32_t kids[WideNode::kWidth];
    const int count = children(bvh, node, kids);
    std::size_t nodes = 1;
    for (int k = 0; k < count; ++k)
        nodes += convert(bvh, kids[k], nullptr);
    return nodes;
}

int WideBvh::children(const Bvh& bvh, std::uint32_t node,
                      std::uint32_t (&kids)[WideNode::kWidth]) const {
    // While there is room, the inner child of the largest surface area is replaced by its own
    // two, since it is the one a ray most likely enters.
    const std::vector<BvhNode>& all = bvh.nodes();
    kids[0] = node + 1;
    kids[1] = all[node].offset;
    int count = 2;
    while (count < WideNode::kWidth) {
        int widest = -1;
        float area = -1.0f;
        for (int k = 0; k < count; ++k) {
            const BvhNode& c = all[kids[k]];
            if (count_[kids[k]] > kMaxLeaf && c.box.halfArea() > area) {
                area = c.box.halfArea();
                widest = k;
            }
        }
        if (widest < 0)
            break;
        const std::uint32_t opened = kids[widest];
        kids[widest] = opened + 1;
        kids[count++] = all[opened].offset;
    }
    return count;
}

std::uint32_t WideBvh::convert(const Bvh& bvh, std::uint32_t node) {
    // A subtree of at most kMaxLeaf primitives is one leaf: its slots are contiguous, and a
    // leaf's test takes four lanes at once whatever its count.
    if (count_[node] <= kMaxLeaf)
        return kLeafBit | first_[node] << 3 | (count_[node] - 1u);
    const std::vector<BvhNode>& all = bvh.nodes();
    std::uint32_t kids[WideNode::kWidth];
    const int count = children(bvh, node, kids);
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
        const std::uint32_t ref = convert(bvh, kids[k]);
        nodes_[index].child[k] = ref;
    }
    return index;
}

} // namespace OSTREL::detail
