// A bounding volume hierarchy over axis-aligned boxes: binned SAH build, flattened depth-first
// into 32-byte nodes; queries walk it as a QuadBvh (or, for meshes, a WideBvh), front to back
// with a fixed stack.
//
// Usage:
//     std::vector<BvhPrim> prims;            // one box per primitive, id = your index
//     Bvh bvh = Bvh::build(std::move(prims));
//     QuadBvh quad(bvh);
//     BvhRay ray(origin, dir);
//     double tMax = INFINITY;
//     quad.traverse(ray, tMin, tMax, [&](std::uint32_t first, std::uint32_t count, double& tMax) {
//         for (std::uint32_t i = first; i < first + count; ++i)
//             test(bvh.order()[i], tMax); // may lower tMax to prune what lies beyond a hit
//     });
//
// Boxes must be finite (keep unbounded primitives out of the tree). A built tree is immutable;
// traverse() is const and safe to call from several threads at once.
#pragma once

#include "bvh_ray.h"
#include "bvh_simd.h"
#include "vec3.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace OSTREL::detail {

// One primitive handed to the builder: its box and the caller's index for it.
struct BvhPrim {
    BvhBox box;
    std::uint32_t id = 0;
};

// A flattened node. An inner node's first child follows it directly (index + 1); `offset` holds
// the index of its second child (the first child holds the lower centres along the split axis).
// A leaf (count > 0) covers order()[offset] to order()[offset + count - 1].
struct BvhNode {
    BvhBox box;
    std::uint32_t offset = 0;
    std::uint16_t count = 0;
    std::uint16_t pad = 0;

    bool isLeaf() const { return count > 0; }
};
static_assert(sizeof(BvhNode) == 32, "BvhNode is meant to stay compact");

// Index of the lowest set bit of a non-zero mask.
inline int lowestBit(unsigned mask) {
#if defined(__GNUC__)
    return __builtin_ctz(mask);
#else
    int k = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++k;
    }
    return k;
#endif
}

// An allocator whose new elements are left unset (for types that need no construction), so
// that an array filled in parts by several threads has its pages first touched, and their cost
// paid, by the thread that fills them.
template <typename T>
struct UnsetAllocator {
    using value_type = T;
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const UnsetAllocator<U>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const UnsetAllocator<U>&) const noexcept {
        return false;
    }
};

static_assert(std::is_trivially_copyable_v<BvhNode> && std::is_trivially_destructible_v<BvhNode>,
              "nodes are copied into unset storage");
using BvhNodes = std::vector<BvhNode, UnsetAllocator<BvhNode>>;

class Bvh {
public:
    // Deepest path the traversal stack can hold; the builder switches to median splits well
    // before it so that no input can exceed it.
    static constexpr int kMaxDepth = 96;

    // Builds over `prims` (reordered in the process). maxLeaf: most primitives a leaf holds
    // when the surface area heuristic would rather keep more together (at most 255). A large
    // tree is built on up to `threads` threads (0: as many as the process may run at once, at
    // most 8); the tree is the same whatever their number. Throws std::bad_alloc when memory
    // runs out.
    static Bvh build(std::vector<BvhPrim> prims, unsigned maxLeaf = 4, unsigned threads = 0);

    Bvh() = default;

    bool empty() const { return nodes_.empty(); }
    const BvhNodes& nodes() const { return nodes_; }
    // order()[slot] is the id of the primitive at that leaf slot.
    const std::vector<std::uint32_t>& order() const { return order_; }
    // Hands order() over to the caller, leaving it empty.
    std::vector<std::uint32_t> takeOrder() { return std::move(order_); }
    const BvhBox& bounds() const { return nodes_.front().box; }

private:
    BvhNodes nodes_;
    std::vector<std::uint32_t> order_;
};

// The tree laid out for the hot path of a query, with four children per node: each binary node
// is merged with its inner children, so a query descends about half as many levels, and one node
// holds the boxes of all its children, so a child is fetched only when entered. Leaves are folded
// into their parent's references. Built from a Bvh whose leaves hold at most kMaxLeaf primitives
// and fewer than 2^28 slots.
//
// A ray is walked with the float box test where it and the tree lie within its range, else with
// the double test; both visit every box the double slab test enters.
class QuadBvh {
public:
    static constexpr unsigned kMaxLeaf = 8;

    QuadBvh() = default;
    // Throws std::bad_alloc when memory runs out.
    explicit QuadBvh(const Bvh& bvh);

    // The tree's bounds, which traverse() tests first; empty for an empty tree.
    BvhBox rootBox() const { return rootRef_ == kEmpty ? BvhBox{} : rootBox_; }

    // Whether the segment [tMin, tMax] meets the tree's bounds, the first test of traverse().
    bool meets(const BvhRay& ray, double tMin, double tMax) const {
        double tEnter;
        return rootRef_ != kEmpty && ray.hits(rootBox_, tMin, tMax, tEnter);
    }

    // Visits the leaves the segment [tMin, tMax] meets, near to far along the ray, calling
    // leaf(first, count, tMax) for each, over order()[first .. first + count) of the Bvh it was
    // built from; leaf may lower tMax (e.g. to the nearest hit so far), and nodes that start
    // beyond it are skipped.
    template <typename LeafFn>
    void traverse(const BvhRay& ray, double tMin, double& tMax, LeafFn&& leaf) const {
        double tEnter;
        if (rootRef_ == kEmpty || !ray.hits(rootBox_, tMin, tMax, tEnter))
            return;
#if defined(__SSE2__)
        BvhFloatRay fray;
        if (fray.prepare(ray, reach_)) {
            QuadFloatTest test(ray, fray, tMin);
            walk(test, tMax, leaf);
            return;
        }
#endif
        QuadDoubleTest test(ray, tMin);
        walk(test, tMax, leaf);
    }

private:
    static constexpr std::uint32_t kLeafBit = 0x80000000u;
    static constexpr std::uint32_t kEmpty = 0xffffffffu;

    template <typename Test, typename LeafFn>
    void walk(Test& test, double& tMax, LeafFn& leaf) const {
        using Distance = typename Test::Distance;
        struct Pending {
            std::uint32_t ref;
            Distance tEnter;
        };
        // Each level pushes at most three entries, and a level merges two binary ones.
        Pending stack[3 * (Bvh::kMaxDepth / 2 + 1)];
        int top = 0;
        std::uint32_t ref = rootRef_;
        const QuadNode* nodes = nodes_.data();
        for (;;) {
            if (ref & kLeafBit) {
                leaf((ref & ~kLeafBit) >> 3, (ref & 7u) + 1, tMax);
            } else {
                const QuadNode& n = nodes[ref];
                Distance t[4];
                unsigned mask = static_cast<unsigned>(test(n, tMax, t));
                if (mask != 0) {
                    // One or two children met are the common cases: no sorting for them.
                    const int k0 = lowestBit(mask);
                    mask &= mask - 1;
                    if (mask == 0) {
                        ref = n.child[k0];
                        continue;
                    }
                    const int k1 = lowestBit(mask);
                    if ((mask & (mask - 1)) == 0) {
                        // Near first; on a tie the later child, as in the general case.
                        const bool swap = t[k1] <= t[k0];
                        const int nearK = swap ? k1 : k0, farK = swap ? k0 : k1;
                        stack[top++] = {n.child[farK], t[farK]};
                        ref = n.child[nearK];
                        continue;
                    }
                    mask |= 1u << k0;
                    // The hit children by entry, nearest last, so that it is taken at once
                    // and the others wait on the stack far to near.
                    Pending hit[4];
                    int count = 0;
                    for (int k = 0; k < 4; ++k) {
                        if (!(mask & (1 << k)))
                            continue;
                        int i = count++;
                        while (i > 0 && hit[i - 1].tEnter < t[k]) {
                            hit[i] = hit[i - 1];
                            --i;
                        }
                        hit[i] = {n.child[k], t[k]};
                    }
                    for (int i = 0; i + 1 < count; ++i)
                        stack[top++] = hit[i];
                    ref = hit[count - 1].ref;
                    continue;
                }
            }
            for (;;) {
                if (top == 0)
                    return;
                --top;
                if (stack[top].tEnter <= tMax) {
                    ref = stack[top].ref;
                    break;
                }
            }
        }
    }

    std::uint32_t convert(const Bvh& bvh, std::uint32_t node);

    std::vector<QuadNode> nodes_;
    BvhBox rootBox_;
    float reach_[3] = {0.0f, 0.0f, 0.0f}; // largest magnitude of a coordinate, per axis
    std::uint32_t rootRef_ = kEmpty;
};

} // namespace OSTREL::detail
