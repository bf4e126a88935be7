// The mesh queries' tree: eight children per node, collapsed from the binary SAH tree so that a
// query descends about a third as many levels as in the binary one, with one node holding the
// float boxes of all its children (by side, axis and child: one register per plane and axis in
// the box test). A leaf is a binary subtree of at most kMaxLeaf primitives (their slots are
// contiguous), folded into its parent's references.
//
// Which binary nodes become wide nodes is chosen for the fewest node visits a ray can expect
// (the surface area heuristic: the least sum of the wide nodes' areas, found in one pass from
// the leaves up): a binary node gets a wide node of its own only where its subtree does not
// spread over its parent's free slots more cheaply, so that small subtrees fill their parents'
// slots instead of making nodes of two or three children. The leaves are the same whatever the
// cover (every largest subtree of at most kMaxLeaf primitives), and so is their cost.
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
    // The subtree of `node` (binary nodes [node, end)): its first slot and primitive count.
    struct Span {
        std::uint32_t first, count;
    };

    // The one walk over the binary tree, from the leaves up: the cost (sum of wide node areas)
    // of the best cover of `node`'s subtree by at most j roots (leaves or wide nodes), j = 1..8,
    // into cost[j - 1], and the number of wide nodes that cover holds into wide[j - 1]; records
    // the node's entries in link_ and choices_. `place` numbers the node by its path from the root
    // (the root 1, a node p's children 2p and 2p + 1, the levels below the top eight all
    // kTopPlaces); the nodes of the top levels keep their wide subtree's count in top_. Large
    // subtrees are planned on other threads (each writes only its own nodes' entries and counts).
    Span plan(const Bvh& bvh, std::uint32_t node, std::uint32_t end, float* cost,
              std::uint32_t* wide, std::uint32_t place);
    // The same for an inner node, its children planned first.
    Span planInner(const Bvh& bvh, std::uint32_t node, std::uint32_t end, float* cost,
                   std::uint32_t* wide, std::uint32_t place);
    // Appends to kids the roots of the planned cover of `node` by at most `roots`.
    void expand(std::uint32_t node, int roots, std::uint32_t* kids, int& count) const;
    // The children of the wide node of inner binary node `node`; returns their count.
    int children(std::uint32_t node, std::uint32_t (&kids)[WideNode::kWidth]) const;
    // The number of wide nodes of the planned subtree of a child of the root's wide node
    // (from top_).
    std::size_t countNodes(std::uint32_t node) const;
    // The wide subtree of `node`, emitted into nodes_ from `next` on; returns its reference.
    std::uint32_t convert(const Bvh& bvh, std::uint32_t node, std::uint32_t& next);
    // The whole tree of `total` wide nodes into nodes_ (sized here), the runs of the root's
    // children on several threads where `parallel`; returns the root's reference.
    std::uint32_t convertAll(const Bvh& bvh, std::size_t total, bool parallel);
    // Node `index`'s boxes from the binary nodes kids[0 .. count), its children left empty.
    void fillBoxes(const Bvh& bvh, std::uint32_t index, const std::uint32_t* kids, int count);

    // Every node is written before it is read: left unset, so that the threads that fill the
    // runs of the root's children first touch their own pages.
    std::vector<WideNode, UnsetAllocator<WideNode>> nodes_;
    // What the plan keeps of each binary node for the conversion: for a node of at most
    // kMaxLeaf primitives link_ holds its leaf reference, else its second child's index, and
    // choices_ its planned cover by j = 2..8 roots, three bits each: 0 for the node itself, else
    // the number k of roots its first child takes (the second j - k). The conversion reads
    // these, and of the binary nodes only the boxes it copies. Left unset until written (every
    // entry read is written first; entries inside a leaf's subtree are never read).
    using Scratch = std::vector<std::uint32_t, UnsetAllocator<std::uint32_t>>;
    Scratch link_, choices_;
    // The wide nodes under each binary node of the top eight levels as a wide node of its own,
    // by place (see plan()): the children of the root's wide node are among them, since each
    // binary level of a cover by eight roots adds at least one root.
    struct TopCount {
        std::uint32_t node, wide;
    };
    std::vector<TopCount> top_;
    // Places of the top eight levels: 1 .. kTopPlaces - 1.
    static constexpr std::uint32_t kTopPlaces = 1u << WideNode::kWidth;
    // Trees of at least this many primitives are converted on several threads.
    static constexpr std::uint32_t kParallelConvert = 100000;
    BvhBox rootBox_;
    float reach_[3] = {0.0f, 0.0f, 0.0f};
    std::uint32_t rootRef_ = kEmpty;
};

} // namespace OSTREL::detail
