// Binned SAH build of the BVH, emitted depth-first straight into the flat node array.
#include "bvh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <system_error>

namespace OSTREL::detail {

namespace {

std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float bitsFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The bits of `f` where `take` is false, else those of `g`: a select without a branch, as the
// rounding direction of a box's coordinate is a coin toss that a branch would mispredict.
std::uint32_t selectBits(bool take, std::uint32_t g, std::uint32_t f) {
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(take);
    return (g & mask) | (f & ~mask);
}

// The largest float at most x, for x in the range of float or clamped to its ends.
float floatAtMost(double x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    const float f = x >= kMax ? FLT_MAX : (x < -kMax ? -INFINITY : static_cast<float>(x));
    // Where the cast rounded up, f is finite: the next float down (from either zero to the
    // smallest negative one).
    const std::uint32_t bits = floatBits(f);
    const std::uint32_t down = (bits & 0x7fffffffu) == 0 ? 0x80000001u
                               : (bits >> 31) == 0       ? bits - 1
                                                         : bits + 1;
    return bitsFloat(selectBits(static_cast<double>(f) > x, down, bits));
}

// The smallest float at least x, likewise.
float floatAtLeast(double x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    const float f = x <= -kMax ? -FLT_MAX : (x > kMax ? INFINITY : static_cast<float>(x));
    const std::uint32_t bits = floatBits(f);
    const std::uint32_t up = (bits & 0x7fffffffu) == 0 ? 0x00000001u
                             : (bits >> 31) == 0       ? bits + 1
                                                       : bits - 1;
    return bitsFloat(selectBits(static_cast<double>(f) < x, up, bits));
}

} // namespace

BvhBox BvhBox::fromDouble(Vec3 lo, Vec3 hi) {
    // Beyond float's range a box reaches out to infinity (and the cast is kept in range); within
    // it, the conversion rounds to nearest and the result steps outward where it rounded inward.
    BvhBox b;
    b.lo[0] = floatAtMost(lo.x);
    b.lo[1] = floatAtMost(lo.y);
    b.lo[2] = floatAtMost(lo.z);
    b.hi[0] = floatAtLeast(hi.x);
    b.hi[1] = floatAtLeast(hi.y);
    b.hi[2] = floatAtLeast(hi.z);
    return b;
}

namespace {

constexpr int kBuckets = 12;
// Below this depth splits follow the SAH; deeper, they halve the range, so the depth stays
// bounded whatever the input (log2 of the largest count stays well below the remaining room).
constexpr int kSahDepth = Bvh::kMaxDepth - 40;

// Twice the centre of a box along an axis (the factor does not matter for ordering).
inline float centre2(const BvhBox& b, int axis) {
    return b.lo[axis] + b.hi[axis];
}

// A range's box and the box of its primitives' (doubled) centres.
struct RangeBounds {
    BvhBox box, centres;

    void add(const BvhBox& b) {
        box.extend(b);
        for (int a = 0; a < 3; ++a) {
            float c = centre2(b, a);
            centres.lo[a] = std::min(centres.lo[a], c);
            centres.hi[a] = std::max(centres.hi[a], c);
        }
    }
    void add(const RangeBounds& r) {
        box.extend(r.box);
        centres.extend(r.centres);
    }
};

class Builder {
public:
    Builder(std::vector<BvhPrim>& prims, std::vector<BvhNode>& nodes, unsigned maxLeaf)
        : prims_(prims), nodes_(nodes), maxLeaf_(maxLeaf) {}

    RangeBounds boundsOf(std::uint32_t begin, std::uint32_t end) const {
        RangeBounds r;
        for (std::uint32_t i = begin; i < end; ++i)
            r.add(prims_[i].box);
        return r;
    }

    // Emits the subtree over [begin, end) whose bounds are `range`, depth first.
    void build(std::uint32_t begin, std::uint32_t end, int depth, const RangeBounds& range) {
        std::uint32_t index = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
        nodes_[index].box = range.box;

        std::uint32_t count = end - begin;
        if (count == 1) {
            makeLeaf(index, begin, count);
            return;
        }

        int axis = 0;
        float extent[3];
        for (int a = 0; a < 3; ++a)
            extent[a] = range.centres.hi[a] - range.centres.lo[a];
        if (extent[1] > extent[axis])
            axis = 1;
        if (extent[2] > extent[axis])
            axis = 2;

        const float scale = kBuckets / extent[axis];
        if (!(extent[axis] > 0.0f) || !std::isfinite(extent[axis]) || !std::isfinite(scale)) {
            // All centres coincide, or some lie beyond the range of float and would get a NaN
            // bucket: no binned split separates them, so cut the range in two.
            if (count <= maxLeaf_) {
                makeLeaf(index, begin, count);
                return;
            }
            split(index, begin, begin + count / 2, end, depth);
            return;
        }
        if (depth >= kSahDepth) {
            std::uint32_t mid = begin + count / 2;
            std::nth_element(prims_.begin() + begin, prims_.begin() + mid, prims_.begin() + end,
                             [axis](const BvhPrim& x, const BvhPrim& y) {
                                 return centre2(x.box, axis) < centre2(y.box, axis);
                             });
            split(index, begin, mid, end, depth);
            return;
        }

        // Binned SAH.
        RangeBounds buckets[kBuckets];
        std::uint32_t counts[kBuckets] = {};
        const float lo = range.centres.lo[axis];
        auto bucketOf = [&](const BvhBox& b) {
            // Compared as a float first, so that a huge or NaN position never reaches the cast.
            float f = (centre2(b, axis) - lo) * scale;
            return f >= 0.0f ? (f < kBuckets ? static_cast<int>(f) : kBuckets - 1) : 0;
        };
        for (std::uint32_t i = begin; i < end; ++i) {
            int k = bucketOf(prims_[i].box);
            ++counts[k];
            buckets[k].add(prims_[i].box);
        }

        // Cost of splitting after bucket k, swept from both sides.
        float cost[kBuckets - 1];
        {
            BvhBox acc;
            std::uint32_t n = 0;
            for (int k = 0; k < kBuckets - 1; ++k) {
                acc.extend(buckets[k].box);
                n += counts[k];
                cost[k] = n * acc.halfArea();
            }
        }
        {
            BvhBox acc;
            std::uint32_t n = 0;
            for (int k = kBuckets - 1; k >= 1; --k) {
                acc.extend(buckets[k].box);
                n += counts[k];
                cost[k - 1] += n * acc.halfArea();
            }
        }
        int best = 0;
        for (int k = 1; k < kBuckets - 1; ++k)
            if (cost[k] < cost[best])
                best = k;

        float area = range.box.halfArea();
        float splitCost = kNodeCost + (area > 0.0f ? cost[best] / area : 0.0f);
        if (count <= maxLeaf_ && splitCost >= static_cast<float>(count)) {
            makeLeaf(index, begin, count);
            return;
        }

        BvhPrim* first = prims_.data() + begin;
        BvhPrim* cut = std::partition(first, prims_.data() + end,
                                      [&](const BvhPrim& p) { return bucketOf(p.box) <= best; });
        std::uint32_t mid = begin + static_cast<std::uint32_t>(cut - first);
        if (mid == begin || mid == end) { // cannot happen with both end buckets filled
            split(index, begin, begin + count / 2, end, depth);
            return;
        }
        RangeBounds left, right;
        for (int k = 0; k < kBuckets; ++k)
            (k <= best ? left : right).add(buckets[k]);
        children(index, begin, mid, end, depth, left, right);
    }

private:
    // A node visit costs about this many primitive tests (measured on large meshes: fewer,
    // fuller leaves also keep the tree small).
    static constexpr float kNodeCost = 2.0f;

    void makeLeaf(std::uint32_t index, std::uint32_t begin, std::uint32_t count) {
        nodes_[index].offset = begin;
        nodes_[index].count = static_cast<std::uint16_t>(count);
    }

    void split(std::uint32_t index, std::uint32_t begin, std::uint32_t mid, std::uint32_t end,
               int depth) {
        children(index, begin, mid, end, depth, boundsOf(begin, mid), boundsOf(mid, end));
    }

    // Builds both children of node `index`. Near the root of a large tree the second child is
    // built on another thread into its own array and appended afterwards.
    void children(std::uint32_t index, std::uint32_t begin, std::uint32_t mid, std::uint32_t end,
                  int depth, const RangeBounds& left, const RangeBounds& right) {
        if (depth < kParallelDepth && end - begin >= kParallelMin) {
            std::vector<BvhNode> far;
            far.reserve(end - mid);
            std::future<void> task;
            try {
                task = std::async(std::launch::async, [&] {
                    Builder(prims_, far, maxLeaf_).build(mid, end, depth + 1, right);
                });
            } catch (const std::system_error&) {
                // No thread to be had: build it here.
                Builder(prims_, far, maxLeaf_).build(mid, end, depth + 1, right);
            }
            build(begin, mid, depth + 1, left);
            if (task.valid())
                task.get(); // rethrows what the task threw
            std::uint32_t base = static_cast<std::uint32_t>(nodes_.size());
            nodes_[index].offset = base;
            for (BvhNode& n : far)
                if (!n.isLeaf())
                    n.offset += base;
            nodes_.insert(nodes_.end(), far.begin(), far.end());
            return;
        }
        build(begin, mid, depth + 1, left);
        nodes_[index].offset = static_cast<std::uint32_t>(nodes_.size());
        build(mid, end, depth + 1, right);
    }

    // Up to 2^kParallelDepth subtrees are built at once, each of at least kParallelMin / 2.
    static constexpr int kParallelDepth = 2;
    static constexpr std::uint32_t kParallelMin = 200000;

    std::vector<BvhPrim>& prims_;
    std::vector<BvhNode>& nodes_;
    unsigned maxLeaf_;
};

} // namespace

Bvh Bvh::build(std::vector<BvhPrim> prims, unsigned maxLeaf) {
    Bvh bvh;
    if (prims.empty())
        return bvh;
    maxLeaf = std::clamp(maxLeaf, 1u, 255u);
    // A binary tree with leaves of at least one primitive has fewer than 2n nodes; with the
    // usual leaf sizes about n.
    bvh.nodes_.reserve(prims.size() < 4 ? 2 * prims.size() : prims.size());
    Builder builder(prims, bvh.nodes_, maxLeaf);
    auto n = static_cast<std::uint32_t>(prims.size());
    builder.build(0, n, 0, builder.boundsOf(0, n));
    bvh.nodes_.shrink_to_fit();
    bvh.order_.resize(prims.size());
    for (std::size_t i = 0; i < prims.size(); ++i)
        bvh.order_[i] = prims[i].id;
    return bvh;
}

QuadBvh::QuadBvh(const Bvh& bvh) {
    if (bvh.empty())
        return;
    std::size_t leaves = 0;
    for (const BvhNode& n : bvh.nodes())
        leaves += n.isLeaf() ? 1 : 0;
    nodes_.reserve(leaves / 2 + 1); // each node but the last few takes three or four children
    rootBox_ = bvh.bounds();
    for (int a = 0; a < 3; ++a)
        reach_[a] = std::max(std::fabs(rootBox_.lo[a]), std::fabs(rootBox_.hi[a]));
    rootRef_ = convert(bvh, 0);
    nodes_.shrink_to_fit();
}

std::uint32_t QuadBvh::convert(const Bvh& bvh, std::uint32_t node) {
    const BvhNode& n = bvh.nodes()[node];
    if (n.isLeaf())
        return kLeafBit | n.offset << 3 | (n.count - 1u);
    // The node's children, each inner one replaced by its own two.
    std::uint32_t kids[4];
    int count = 0;
    for (std::uint32_t k : {node + 1, n.offset}) {
        const BvhNode& c = bvh.nodes()[k];
        if (c.isLeaf()) {
            kids[count++] = k;
        } else {
            kids[count++] = k + 1;
            kids[count++] = c.offset;
        }
    }
    std::uint32_t index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    for (int k = 0; k < 4; ++k) {
        BvhBox b; // empty: never met
        if (k < count)
            b = bvh.nodes()[kids[k]].box;
        for (int a = 0; a < 3; ++a) {
            nodes_[index].box[0][a][k] = b.lo[a];
            nodes_[index].box[1][a][k] = b.hi[a];
        }
        nodes_[index].child[k] = kEmpty;
    }
    for (int k = 0; k < count; ++k) {
        std::uint32_t ref = convert(bvh, kids[k]);
        nodes_[index].child[k] = ref;
    }
    return index;
}

} // namespace OSTREL::detail
