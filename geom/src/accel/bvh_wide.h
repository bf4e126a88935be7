// The mesh queries' tree: eight children per node, collapsed from the binary SAH tree so that a
// query descends about a third as many levels as in the binary one, with one node holding the
// float boxes of all its children (by side, axis and child: one register per plane and axis in
// the box test). A leaf is a binary subtree of at most kMaxLeaf primitives (their slots are
// contiguous), folded into its parent's references.
//
// The tree holds no traversal of its own: the mesh queries walk it with the box test of the
// instruction set chosen at load (mesh_kernels.inc).
#pragma once

#include "bvh.h"
#include "bvh_ray.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OSTREL::detail {

struct alignas(32) WideNode {
    static constexpr int kWidth = 8;
    float box[2][3][kWidth]; // [0: lo, 1: hi][axis][child]; an unused child has an empty box
    std::uint32_t child[kWidth];
};
static_assert(sizeof(WideNode) == 224, "WideNode is meant to stay compact");

class WideBvh {
public:
    static constexpr unsigned kMaxLeaf = 4;
    static constexpr std::uint32_t kLeafBit = 0x80000000u;
    static constexpr std::uint32_t kEmpty = 0xffffffffu;
    // Deepest path a walk can take: a wide level spans at least one binary level.
    static constexpr int kMaxDepth = Bvh::kMaxDepth;

    WideBvh() = default;
    // From a binary tree whose leaves hold at most kMaxLeaf primitives and fewer than 2^28
    // slots. Throws std::bad_alloc when memory runs out.
    explicit WideBvh(const Bvh& bvh);

    bool empty() const { return rootRef_ == kEmpty; }
    const WideNode* nodes() const { return nodes_.data(); }
    std::size_t nodeCount() const { return nodes_.size(); }
    std::uint32_t rootRef() const { return rootRef_; }
    const BvhBox& rootBox() const { return rootBox_; }
    const float* reach() const { return reach_; } // largest magnitude of a coordinate, per axis
    std::size_t memoryBytes() const { return nodes_.capacity() * sizeof(WideNode); }

    // Calls fn(first, count) for each leaf.
    template <typename Fn>
    void forEachLeaf(Fn&& fn) const {
        if (empty())
            return;
        if (isLeaf(rootRef_))
            fn(leafFirst(rootRef_), leafCount(rootRef_));
        for (const WideNode& n : nodes_)
            for (std::uint32_t ref : n.child)
                if (ref != kEmpty && isLeaf(ref))
                    fn(leafFirst(ref), leafCount(ref));
    }

    // A leaf reference: its first slot and its count.
    static bool isLeaf(std::uint32_t ref) { return (ref & kLeafBit) != 0; }
    static std::uint32_t leafFirst(std::uint32_t ref) { return (ref & ~kLeafBit) >> 3; }
    static std::uint32_t leafCount(std::uint32_t ref) { return (ref & 7u) + 1; }

private:
    // The children of inner binary node `node` in its wide node; returns their count.
    int children(const Bvh& bvh, std::uint32_t node, std::uint32_t (&kids)[WideNode::kWidth]) const;
    // The wide subtree of `node`: emitted, returning its reference; or with nullptr only
    // counted, returning its number of wide nodes.
    std::uint32_t convert(const Bvh& bvh, std::uint32_t node);
    std::size_t convert(const Bvh& bvh, std::uint32_t node, std::nullptr_t) const;

    std::vector<WideNode> nodes_;
    // While converting: each binary node's first slot and primitive count.
    std::vector<std::uint32_t> first_, count_;
    BvhBox rootBox_;
    float reach_[3] = {0.0f, 0.0f, 0.0f};
    std::uint32_t rootRef_ = kEmpty;
};

} // namespace OSTREL::detail
